// `include "no1.vh"
/* `include "no2.vh"
   still comment */ wire w;
$display("`include \"no3.vh\" \t \q");
/*/ not closed yet */
"open string
`include "yes.vh" // after
/**/x/
