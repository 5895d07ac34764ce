push 0
storeRegister 1
pop
loop:
constantPool "alpha" "beta" "gamma"
push c:2 c:1
add2
pop
push reg:1
increment
storeRegister 1
push 20
less2
if loop
constantPool "delta"
push c:0 c:3
add2
trace
