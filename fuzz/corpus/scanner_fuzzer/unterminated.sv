`include "never closed
`include <also never
"string with \
newline continues
`define F(a, b
  x) body
/* comment runs to the end `include "no.vh"