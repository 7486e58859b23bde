`include "common.vh"
`include "b_only.vh"
module b; endmodule
