push "o" 0 "Object"
newObject
setVariable
defineFunction "" "name" "old" "nw" we
push "this"
getVariable
push "x" "nw"
getVariable
push 1
add2
setMember
push "nw"
getVariable
return
we:
storeRegister 1
pop
push reg:1 "x" 2 "o"
getVariable
push "watch"
callMethod
pop
defineFunction "" gg
push "got"
return
gg:
storeRegister 2
pop
defineFunction "" "v" ss
push "this"
getVariable
push "p" "v"
getVariable
setMember
ss:
storeRegister 3
pop
push reg:3 reg:2 "p" 3 "o"
getVariable
push "addProperty"
callMethod
pop
push "o"
getVariable
push "x" 1
setMember
push "o"
getVariable
push "p" 2
setMember
push "o"
getVariable
push "p"
getMember
trace
push "x" 1 "o"
getVariable
push "unwatch"
callMethod
trace
push "o"
getVariable
push "p"
delete
pop
push "a" 3 2 1 3
initArray
setVariable
push reg:1 "length" 2 "a"
getVariable
push "watch"
callMethod
pop
push "a"
getVariable
push "length" 1
setMember
