`include `MACRO_NAME "ignored.vh"
`include a.v
`include ""
`include <>
`include "q<x>.vh" `include <a"b.vh>
`include   	"spaced name.vh"
`include