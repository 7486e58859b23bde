// The roots and include directories of step c, relative to this list.
-F nested.f
../rtl/c.sv
