`ifndef DEFS_VH
`define DEFS_VH
`define WIDTH 8
`endif
