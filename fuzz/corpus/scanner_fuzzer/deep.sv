`ifndef A
`ifndef A
`ifndef A
`ifndef A
`ifndef A
`ifndef A
`ifndef A
`ifndef A
`ifndef A
`ifndef A
`ifndef A
`ifndef A
`ifndef A
`ifndef A
`ifndef A
`ifndef A
`ifndef A
`ifndef A
`ifndef A
`ifndef A
`ifndef A
`ifndef A
`ifndef A
`ifndef A
`ifndef A
`ifndef A
`ifndef A
`ifndef A
`ifndef A
`ifndef A
`ifndef A
`ifndef A
`ifndef A
`ifndef A
`ifndef A
`ifndef A
`ifndef A
`ifndef A
`ifndef A
`ifndef A
`include "deep.vh"
`endif
`endif
`endif
`endif
`endif
`endif
`endif
`endif
`endif
`endif
`endif
`endif
`endif
`endif
`endif
`endif
`endif
`endif
`endif
`endif
`endif
`endif
`endif
`endif
`endif
`endif
`endif
`endif
`endif
`endif
`endif
`endif
`endif
`endif
`endif
`endif
`endif
`endif
`endif
`endif
`ifdef A
`ifdef A
`ifdef A
`ifdef A
`ifdef A
`ifdef A
`ifdef A
`ifdef A
`ifdef A
`ifdef A
`ifdef A
`ifdef A
`ifdef A
`ifdef A
`ifdef A
`ifdef A
`ifdef A
`ifdef A
`ifdef A
`ifdef A
`else
`endif
`endif
`endif
`endif
`endif
`endif
`endif
`endif
`endif
`endif
`endif
`endif
`endif
`endif
`endif
`endif
`endif
`endif
`endif
`endif
