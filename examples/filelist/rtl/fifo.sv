// A one-entry FIFO.
`include "defs.vh"
`include "prim_assert.svh"

module fifo (
  input  logic  clk,
  input  logic  rst_n,
  input  word_t din,
  output word_t dout
);
  always_ff @(posedge clk or negedge rst_n) begin
    if (!rst_n) dout <= '0;
    else dout <= din;
  end

  `ASSERT_KNOWN(fifo_dout_known, dout)
endmodule
