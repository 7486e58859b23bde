// A transmit-only UART. Which headers it needs depends on the macros set below.
`include "defs.vh"

`define UART_HAS_FIFO

`ifdef UART_HAS_FIFO
`include "fifo.vh"
`endif

`ifdef UART_DEBUG
`include "uart_debug.vh"  // not a dependency: UART_DEBUG is never defined
`endif

module uart (
  input  logic       clk,
  input  logic       rst_n,
  input  logic [7:0] data,
  output logic       tx
);
  logic [FIFO_DEPTH_LOG2:0] level;

  always_ff @(posedge clk or negedge rst_n)
    if (!rst_n) tx <= 1'b1;
    else        tx <= data[0];
endmodule
