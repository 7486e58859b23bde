// The plain adder.
function automatic word_t add(input word_t a, input word_t b);
  return a + b;
endfunction
