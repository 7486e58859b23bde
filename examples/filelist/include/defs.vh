// Shared by every module.
`ifndef DEFS_VH
`define DEFS_VH

typedef logic [7:0] word_t;

`endif
