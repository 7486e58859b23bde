// The top level: an ALU whose results queue in a FIFO.
`include "defs.vh"
`include "prim_assert.svh"

module top (
  input  logic  clk,
  input  logic  rst_n,
  input  word_t a,
  input  word_t b,
  output word_t y
);
  word_t sum;

  alu u_alu (.a(a), .b(b), .y(sum));
  fifo u_fifo (.clk(clk), .rst_n(rst_n), .din(sum), .dout(y));

  `ASSERT_KNOWN(top_y_known, y)
endmodule
