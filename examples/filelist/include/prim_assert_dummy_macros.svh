// For tools that do not check assertions: the macros expand to nothing.
`define ASSERT_KNOWN(name, sig)
