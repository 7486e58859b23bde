`define F(a,b) a+b
`define G (a,b) a+b
`define H(a, (b)) x
`define EMPTY   	 
`define
`undef
`ifdef F `include "f.vh" `endif
`define P(