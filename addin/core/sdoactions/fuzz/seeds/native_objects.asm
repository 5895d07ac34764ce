push "leaf" "<r><a k='v'><b>t</b></a><c/></r>" 1 "XML"
newObject
push "firstChild"
getMember
push "firstChild"
getMember
push "firstChild"
getMember
setVariable
push 0
storeRegister 1
pop
churn:
push "d" "<x n='1'><y/></x>" 1 "XML"
newObject
setVariable
push "c" "_root"
getVariable
push 1 "Color"
newObject
setVariable
push reg:1 1 "c"
getVariable
push "setRGB"
callMethod
pop
push "b" 1 2 reg:1 3 "zorvel"
getVariable
push "filters"
getMember
push "BlurFilter"
newMethod
setVariable
push "_root"
getVariable
push "filters" "b"
getVariable
push 1
initArray
setMember
push "_root"
getVariable
push "filters"
getMember
pop
push "s" reg:1
add2
pop
push reg:1
increment
storeRegister 1
push 300
less2
if churn
push "leaf"
getVariable
push "parentNode"
getMember
push "parentNode"
getMember
push "nextSibling"
getMember
trace
