assign a = 8'hFF + 4'b10xz + 16'd0_9 + 1e9 + 0x1F + 3.14 + 'h1F + 10ns + 5'sb1 + 12'o7?;
$x a$b _1 a1
