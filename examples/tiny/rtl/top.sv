// The top level: an ALU whose result leaves through a UART.
`include "defs.vh"
`include "bus.vh"

module top (
  input  logic clk,
  input  logic rst_n,
  input  bus_req_t req,
  output logic tx
);
  word_t result;

  alu u_alu (.a(req.addr), .b(req.data), .op(ALU_ADD), .y(result));
  uart u_uart (.clk(clk), .rst_n(rst_n), .data(result[7:0]), .tx(tx));
endmodule
