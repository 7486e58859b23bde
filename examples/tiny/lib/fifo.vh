// Size of the UART's transmit FIFO.
`ifndef FIFO_VH
`define FIFO_VH

localparam int FIFO_DEPTH_LOG2 = 4;

`endif
