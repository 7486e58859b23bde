`ifdef A
 `ifdef B
  `include "x.vh"
 `else
  `include "y.vh"
 `endif
 `elseif C
`else
 `define A
 `ifdef A `include "z.vh" `endif
`endif
`else
`endif
`elsif Q
