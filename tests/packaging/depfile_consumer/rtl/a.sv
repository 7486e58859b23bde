`include "common.vh"
`include "a_only.vh"
module a; endmodule
