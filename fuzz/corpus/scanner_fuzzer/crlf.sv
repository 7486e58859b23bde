`ifndef G
`define G
`include "g.vh"
`endif
// note
x
