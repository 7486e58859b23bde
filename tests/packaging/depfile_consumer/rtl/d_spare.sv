module d_spare;
endmodule
