# The clip and drawing members called with fresh objects thirty times, as code of a clip, under
# the fuzz target's frequent collections; what three of them made is read back at the end.
push "BD"
push "zorvel"
getVariable
push "display"
getMember
push "BitmapData"
getMember
setVariable
push 1
push "d"
push 2
push "this"
getVariable
push "createEmptyMovieClip"
callMethod
pop
push "v"
push 1
push 1
initObject
push 2
push "s"
push "sym"
push 4
push "_root"
getVariable
push "attachMovie"
callMethod
pop
push 0
storeRegister 1
pop
round:
push 0
initObject
push 0
initObject
push 2
push "d"
getVariable
push "beginFill"
callMethod
pop
push "matrixType"
push "box"
push "x"
push 0
push "y"
push 0
push "w"
push 20
push "h"
push 20
push "r"
push 0
push 6
initObject
push 255
push 0
push 2
initArray
push 50
push 100
push 2
initArray
push 255
push 16711680
push 2
initArray
push "linear"
push 5
push "d"
getVariable
push "beginGradientFill"
callMethod
pop
push 0
push 0
initObject
push 2
push "d"
getVariable
push "moveTo"
callMethod
pop
push 3
push 2
push 1
push 0
initObject
push 4
push "d"
getVariable
push "curveTo"
callMethod
pop
push 0
initObject
push 0
initObject
push 2
push 3
push "d"
getVariable
push "lineStyle"
callMethod
pop
push "a"
push 1
push "b"
push 0
push "c"
push 0
push "d"
push 1
push "tx"
push 0
push "ty"
push 0
push 6
initObject
push 255
push 0
push 2
initArray
push 50
push 100
push 2
initArray
push 255
push 16711680
push 2
initArray
push "radial"
push 5
push "d"
getVariable
push "lineGradientStyle"
callMethod
pop
push "a"
push 1
push "b"
push 0
push "c"
push 0
push "d"
push 1
push "tx"
push 0
push "ty"
push 0
push 6
initObject
push 65280
push false
push 2
push 2
push 4
push "BD"
newObject
push 2
push "d"
getVariable
push "beginBitmapFill"
callMethod
pop
push 10
push 10
push 2
push "d"
getVariable
push "lineTo"
callMethod
pop
push 0
push "d"
getVariable
push "endFill"
callMethod
pop
push "d"
getVariable
push "scale9Grid"
push "x"
push 1
push "y"
push 1
push "width"
push 4
push "height"
push 4
push 4
initObject
setMember
push "grid"
push "d"
getVariable
push "scale9Grid"
getMember
setVariable
push 5
push 16711680
push false
push 2
push 2
push 4
push "BD"
newObject
push 2
push "_root"
getVariable
push "s"
getMember
push "attachBitmap"
callMethod
pop
push "_root"
getVariable
push "s"
getMember
push "scrollRect"
push "x"
push 0
push "y"
push 0
push "width"
push 5
push "height"
push 6
push 4
initObject
setMember
push "scroll"
push "_root"
getVariable
push "s"
getMember
push "scrollRect"
getMember
setVariable
push "bounds"
push 0
push "_root"
getVariable
push "s"
getMember
push "getBounds"
callMethod
setVariable
push 0
initObject
push 1
push "_root"
getVariable
push "s"
getMember
push "getRect"
callMethod
pop
push "x"
push 1
push "y"
push 2
push 2
initObject
push 1
push "_root"
getVariable
push "s"
getMember
push "localToGlobal"
callMethod
pop
push "w"
push 0
initObject
push 1
initObject
push 3
push "t"
push 3
push "_root"
getVariable
push "s"
getMember
push "duplicateMovieClip"
callMethod
pop
push "text"
push 4
push "u"
push "sym"
push 4
push "_root"
getVariable
push "attachMovie"
callMethod
pop
push 0
initObject
push 0
initObject
push 0
initObject
push 3
push "_root"
getVariable
push "s"
getMember
push "hitTest"
callMethod
pop
push 0
initObject
push 0
initObject
push 0
initObject
push 0
initObject
push 0
initObject
push 5
push "_root"
getVariable
push "s"
getMember
push "startDrag"
callMethod
pop
push 0
push "_root"
getVariable
push "s"
getMember
push "stopDrag"
callMethod
pop
push 0
initObject
push 1
push "_root"
getVariable
push "s"
getMember
push "swapDepths"
callMethod
pop
push 0
push "d"
getVariable
push "clear"
callMethod
pop
push reg:1
increment
storeRegister 1
push 30
less2
if round
push "grid"
getVariable
push "width"
getMember
trace
push "scroll"
getVariable
push "height"
getMember
trace
push "bounds"
getVariable
push "xMin"
getMember
trace
