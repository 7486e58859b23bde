`define COMMON 1
