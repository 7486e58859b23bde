// The roots and include directories of step c, relative to this list.
+incdir+../include
../rtl/c.sv
