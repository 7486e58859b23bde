`define WIDTH 8
`ifdef WIDTH
`include "a.vh"
`elsif OTHER
`include "b.vh"
`else
`include <c.vh>
`endif
`undef WIDTH
`ifndef WIDTH
  `include "d.vh"
`endif
module m; endmodule
