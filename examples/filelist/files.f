// The sources of the example and what they need, as Verilator, Icarus and hdlix all read
// them: verilator --lint-only -f files.f, iverilog -g2012 -c files.f, hdlix deps -f files.f.
+incdir+include
rtl/top.sv
rtl/alu.sv
rtl/fifo.sv
