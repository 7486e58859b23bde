module d_leaf;
endmodule
