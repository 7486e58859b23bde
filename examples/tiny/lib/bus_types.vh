// Field types of the bus. It includes bus.vh back (the guards stop a compiler there), so
// the two headers form an include cycle.
`ifndef BUS_TYPES_VH
`define BUS_TYPES_VH

typedef logic [15:0] bus_addr_t;
typedef logic [15:0] bus_data_t;

`include "bus.vh"

`endif
