`include "defs.vh"

module top;
  logic [`WIDTH-1:0] data;
endmodule
