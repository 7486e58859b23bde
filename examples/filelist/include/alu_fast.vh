// The carry-select adder: two halves, the upper one computed for both carries.
function automatic word_t add(input word_t a, input word_t b);
  logic [4:0] low;
  logic [3:0] high0, high1;
  low = {1'b0, a[3:0]} + {1'b0, b[3:0]};
  high0 = a[7:4] + b[7:4];
  high1 = a[7:4] + b[7:4] + 4'd1;
  return {low[4] ? high1 : high0, low[3:0]};
endfunction
