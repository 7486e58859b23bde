// A combinational ALU over the shared word type.
`include "defs.vh"
`include "alu_ops.vh"

module alu (
  input  word_t     a,
  input  word_t     b,
  input  alu_op_t   op,
  output word_t     y
);
  always_comb begin
    case (op)
      ALU_ADD: y = a + b;
      ALU_SUB: y = a - b;
      default: y = a & b;
    endcase
  end
endmodule
