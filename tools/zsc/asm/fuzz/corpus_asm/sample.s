.abc 46.16
.ns pub package ""
.method init "main" ()
.method f "f" (int, String) : Boolean optional=(int(5)) names=("a","b")
.class C MyClass extends Object sealed protected=protected("MyClass") init=ctor cinit=cctor
.trait slot x type=int value=int(3)
.trait static const K type=String value="k\u{E29A}"
.method ctor ()
.method cctor ()
.script init
.trait class MyClass class=C
.trait method f method=f
.body init
  getlocal_0
  pushscope
  findpropstrict {pub, package("x")}::foo
  pushbyte -2
  pushdouble 1.5
  callproperty rt::[] 2
  Lx:
  lookupswitch Ldef [Lx, Ldef]
Ldef:
  jump Lx
  returnvoid
.body ctor
  getlocal_0
  constructsuper 0
  returnvoid
.try 0 1 2 type=Error name=e
.body cctor
  returnvoid
.body f
  pushtrue
  returnvalue
