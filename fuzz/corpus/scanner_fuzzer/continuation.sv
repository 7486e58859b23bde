`define LONG first \
  second \
  third `include "not.vh"
`ifdef NOPE \
 `include "hidden.vh"
`endif
`define CR body
`include "after.vh"
