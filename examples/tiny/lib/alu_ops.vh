// The operations of the ALU.
`ifndef ALU_OPS_VH
`define ALU_OPS_VH

typedef enum logic [1:0] { ALU_ADD, ALU_SUB, ALU_AND } alu_op_t;

`endif
