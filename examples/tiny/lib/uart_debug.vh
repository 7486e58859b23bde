// Debug taps of the UART, compiled in only with UART_DEBUG.
`ifndef UART_DEBUG_VH
`define UART_DEBUG_VH

localparam bit UART_TRACE = 1'b1;

`endif
