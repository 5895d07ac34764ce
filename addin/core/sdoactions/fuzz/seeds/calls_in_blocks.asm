push "o" 0 "Object"
newObject
setVariable
push "o"
getVariable
push "count" 0
setMember
defineFunction "f" "n" e
push "o"
getVariable
with w
try "x" c fin end
push "n"
getVariable
if more
push "bottom"
throw
more:
push "n"
getVariable
decrement
push 1 "f"
callFunction
return
c:
push "x"
getVariable
push " "
add2
push "n"
getVariable
add2
throw
fin:
push "o"
getVariable
push "count"
push "o"
getVariable
push "count"
getMember
increment
setMember
end:
w:
e:
try "err" c2 f2 end2
push 40 1 "f"
callFunction
trace
jump f2
c2:
push "err"
getVariable
trace
f2:
end2:
push 30 null 2 "f"
getVariable
push "call"
callMethod
trace
push "o"
getVariable
push "count"
getMember
trace
