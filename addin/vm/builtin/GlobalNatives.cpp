// The natives behind the package-level functions (globals.zs): the core's GlobalFunctions, a URI
// failure thrown as URIError 1052, the class aliases of the toplevel, and the compatibility probe.
#include "zvmbuiltinNatives.h"

#include "vm/core/ClassClosure.h"
#include "vm/core/CompatFlags.h"
#include "vm/core/GlobalFunctions.h"
#include "vm/core/Toplevel.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/ZvmObject.h"

namespace zvmbuiltin {

namespace {

// The tracker numbers the probe answers, each by its compatibility bit.
constexpr int32_t kTracker504525 = 504525;
constexpr int32_t kTracker574600 = 574600;
constexpr int32_t kTracker661330 = 661330;

ZvmObject* objectOf(ScriptObject* self) { return reinterpret_cast<ZvmObject*>(self); }

String* uriResult(ZvmCore* core, ScriptObject* self, String* result) {
    if (result == nullptr) {
        objectOf(self)->toplevel()->throwErrorOfClass(Toplevel::kURIErrorClassIndex, GlobalFunctions::kUriErrorId,
                                                      core->toErrorString(kUndefinedAtom));
    }
    return result;
}

}  // namespace

String* Object__decodeURI(ZvmCore* core, ScriptObject* self, String* uri) {
    return uriResult(core, self, GlobalFunctions::decodeURI(core, uri));
}
String* Object__decodeURIComponent(ZvmCore* core, ScriptObject* self, String* uri) {
    return uriResult(core, self, GlobalFunctions::decodeURIComponent(core, uri));
}
String* Object__encodeURI(ZvmCore* core, ScriptObject* self, String* uri) {
    return uriResult(core, self, GlobalFunctions::encodeURI(core, uri));
}
String* Object__encodeURIComponent(ZvmCore* core, ScriptObject* self, String* uri) {
    return uriResult(core, self, GlobalFunctions::encodeURIComponent(core, uri));
}
String* Object__escape(ZvmCore* core, ScriptObject*, String* s) { return GlobalFunctions::escape(core, s); }
String* Object__unescape(ZvmCore* core, ScriptObject*, String* s) { return GlobalFunctions::unescape(core, s); }
bool Object__isNaN(ZvmCore*, ScriptObject*, double n) { return GlobalFunctions::isNaN(n); }
bool Object__isFinite(ZvmCore*, ScriptObject*, double n) { return GlobalFunctions::isFinite(n); }
double Object__parseInt(ZvmCore* core, ScriptObject*, String* s, int32_t radix) {
    return GlobalFunctions::parseInt(core, s, radix);
}
double Object__parseFloat(ZvmCore* core, ScriptObject*, String* s) { return GlobalFunctions::parseFloat(core, s); }
bool Object__isXMLName(ZvmCore* core, ScriptObject*, ThunkAtom value) {
    return core->isXMLName(static_cast<Atom>(value));
}
void Object__registerClassAlias(ZvmCore*, ScriptObject* self, String* aliasName, ScriptObject* classObject) {
    objectOf(self)->toplevel()->registerClassAlias(objectOf(self), aliasName, objectOf(classObject));
}
ScriptObject* Object__getClassByAlias(ZvmCore*, ScriptObject* self, String* aliasName) {
    return reinterpret_cast<ScriptObject*>(objectOf(self)->toplevel()->getClassByAlias(objectOf(self), aliasName));
}
bool Object__bugzilla(ZvmCore* core, ScriptObject*, int32_t n) {
    const CompatFlags& flags = core->currentBugCompatibility();
    switch (n) {
    case kTracker504525: return (flags.word0 & CompatFlags::kTracker504525) != 0;
    case kTracker574600: return (flags.word0 & CompatFlags::kTracker574600) != 0;
    case kTracker661330: return (flags.word1 & CompatFlags::kTracker661330) != 0;
    default: return false;
    }
}

}  // namespace zvmbuiltin
