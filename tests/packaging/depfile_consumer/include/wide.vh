`define WIDTH 64
