push "d" 0 0 1 2021 4 "Date"
newObject
setVariable
push "t" "at " "d"
getVariable
add2
setVariable
push "t"
getVariable
trace
push 99 1 "d"
getVariable
push "setYear"
callMethod
trace
push double:1e300 1 "d"
getVariable
push "setTime"
callMethod
trace
push 1 "d"
getVariable
push "setHours"
callMethod
trace
push "d"
getVariable
push "Thu"
equals2
trace
push "e" 0 0 "Date"
newObject
setVariable
push "e"
getVariable
push "d"
getVariable
subtract
trace
push 1 0 2000 3 "Date"
getVariable
push "UTC"
callMethod
trace
