// The bus request, built from the field types in bus_types.vh.
`ifndef BUS_VH
`define BUS_VH

`include "bus_types.vh"

typedef struct packed {
  bus_addr_t addr;
  bus_data_t data;
} bus_req_t;

`endif
