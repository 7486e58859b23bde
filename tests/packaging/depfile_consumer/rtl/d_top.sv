module d_top;
  d_leaf u_leaf ();
endmodule
