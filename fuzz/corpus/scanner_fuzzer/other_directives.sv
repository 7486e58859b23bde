`timescale 1ns/1ps
`IFDEF X `include "caps.vh"
`ifdef NO
`timescale 1ns/1ps `include "gone.vh"
`resetall
`endif `include "after_endif.vh"
`else `include "else_top.vh"
