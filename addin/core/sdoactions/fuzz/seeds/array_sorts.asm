push "a" 5 4 1 2 3 5
initArray
setVariable
push "n" 0
setVariable
defineFunction "" "x" "y" e1
push "n" "n"
getVariable
increment
setVariable
push "a"
getVariable
push "length" 0
setMember
push "n"
getVariable
push 2
modulo
push 2
multiply
push 1
subtract
return
e1:
push 1 "a"
getVariable
push "sort"
callMethod
pop
defineFunction "" "x" "y" e2
push "no"
throw
e2:
push 1 "a"
getVariable
push "sort"
callMethod
pop
push 2 16 2
initArray
push "b" "a" 2
initArray
push 2 "a"
getVariable
push "sortOn"
callMethod
pop
push "v" 1 1 3 "a"
getVariable
push "splice"
callMethod
pop
push 24 1 "a"
getVariable
push "sort"
callMethod
trace
push "h" -1 1 "Array"
newObject
setVariable
push 0 "h"
getVariable
push "sort"
callMethod
pop
