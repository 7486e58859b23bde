`ifdef WIDE
`include "wide.vh"
`else
`include "narrow.vh"
`endif
module c; endmodule
