// Assertion macros. Verilator always defines VERILATOR and gets macros that expand to
// nothing; every other tool gets the real ones.
`ifndef PRIM_ASSERT_SVH
`define PRIM_ASSERT_SVH

`ifdef VERILATOR
`include "prim_assert_dummy_macros.svh"
`else
`include "prim_assert_standard_macros.svh"
`endif

`endif
