// Reports a signal that holds an unknown bit.
`define ASSERT_KNOWN(name, sig) \
  always @(sig) if ($isunknown(sig)) $display("%m: name: unknown bit in sig");
