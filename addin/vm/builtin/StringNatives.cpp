// String's statics that are not patterns: the methods pass their receiver, as a String, first;
// the work is the core string's own (positions as Numbers, clamped as the script methods say).
#include "zvmbuiltinNatives.h"

#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/ZvmObject.h"
#include "vm/core/builtins/StringClass.h"

namespace zvmbuiltin {

namespace {

// The statics are reachable from script with any argument, so a null text is a TypeError
// (1009, as for a property of null) rather than a null dereference.
String* text(ScriptObject* self, String* s) {
    if (s == nullptr) reinterpret_cast<ZvmObject*>(self)->toplevel()->throwTypeErrorId(1009);
    return s;
}

}  // namespace

String* String_fromCharCode(ZvmCore* core, ScriptObject*, uint32_t count, const ThunkAtom* codes) {
    return StringClass::fromCharCode(core, codes, static_cast<int32_t>(count));
}
int32_t String__length(ZvmCore*, ScriptObject* self, String* s) { return text(self, s)->length(); }
String* String__charAt(ZvmCore*, ScriptObject* self, String* s, double i) { return text(self, s)->charAtD(i); }
double String__charCodeAt(ZvmCore*, ScriptObject* self, String* s, double i) { return text(self, s)->charCodeAtD(i); }
int32_t String__indexOf(ZvmCore*, ScriptObject* self, String* s, String* x, double from) {
    return text(self, s)->indexOfD(text(self, x), from);
}
int32_t String__lastIndexOf(ZvmCore*, ScriptObject* self, String* s, String* x, double from) {
    return text(self, s)->lastIndexOfD(text(self, x), from);
}
int32_t String__localeCompare(ZvmCore* core, ScriptObject* self, String* s, ThunkAtom other) {
    return text(self, s)->localeCompare(core, other);
}
String* String__slice(ZvmCore*, ScriptObject* self, String* s, double start, double end) {
    return text(self, s)->sliceD(start, end);
}
String* String__substr(ZvmCore*, ScriptObject* self, String* s, double start, double count) {
    return text(self, s)->substrD(start, count);
}
String* String__substring(ZvmCore*, ScriptObject* self, String* s, double start, double end) {
    return text(self, s)->substringD(start, end);
}
String* String__toLowerCase(ZvmCore*, ScriptObject* self, String* s) { return text(self, s)->toLowerCase(); }
String* String__toUpperCase(ZvmCore*, ScriptObject* self, String* s) { return text(self, s)->toUpperCase(); }

}  // namespace zvmbuiltin
