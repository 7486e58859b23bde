// An adder; define ALU_FAST (+define+ALU_FAST) for the variant with a carry-select adder.
`include "defs.vh"
`ifdef ALU_FAST
`include "alu_fast.vh"
`else
`include "alu_ops.vh"
`endif

module alu (
  input  word_t a,
  input  word_t b,
  output word_t y
);
  assign y = add(a, b);
endmodule
