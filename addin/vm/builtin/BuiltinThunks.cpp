// The VM's side of the generated thunks' calling convention (vm/core/ThunkAbi.h): thunk atoms are
// the VM's atoms and a ScriptObject is a ZvmObject.
#include "vm/core/ThunkAbi.h"

#include "vm/core/AbcDecoder.h"
#include "vm/core/Atom.h"
#include "vm/core/BuiltinErrors.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/String.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/ZvmObject.h"

namespace {

ZvmObject* objectOf(ScriptObject* object) { return reinterpret_cast<ZvmObject*>(object); }

}  // namespace

int32_t thunkToInt(ZvmCore* core, ThunkAtom value) { return core->integer(value); }
uint32_t thunkToUint(ZvmCore* core, ThunkAtom value) { return static_cast<uint32_t>(core->integer(value)); }
double thunkToNumber(ZvmCore* core, ThunkAtom value) { return core->number(value); }
bool thunkToBoolean(ZvmCore*, ThunkAtom value) { return ZvmCore::boolean(value); }
String* thunkToString(ZvmCore* core, ThunkAtom value) { return core->coerce_s(value); }

// The VM coerces an argument to its declared class before the call; anything else reads as null.
ScriptObject* thunkToObject(ZvmCore*, ThunkAtom value) {
    if (atomKind(value) != kObjectType || atomIsNull(value)) return nullptr;
    return reinterpret_cast<ScriptObject*>(atomPtr(value));
}

ThunkAtom thunkToObjectAtom(ZvmCore*, ThunkAtom value) { return value == kUndefinedAtom ? kNullAtom : value; }

ThunkAtom thunkUndefined(ZvmCore*) { return kUndefinedAtom; }
ThunkAtom thunkNull(ZvmCore*) { return kNullAtom; }
ThunkAtom thunkFromInt(ZvmCore*, int32_t value) { return ZvmCore::intToAtom(value); }
ThunkAtom thunkFromUint(ZvmCore*, uint32_t value) { return ZvmCore::uintToAtom(value); }
ThunkAtom thunkFromNumber(ZvmCore* core, double value) { return core->doubleToAtom(value); }
ThunkAtom thunkFromBoolean(ZvmCore*, bool value) { return value ? kTrueAtom : kFalseAtom; }
ThunkAtom thunkFromString(ZvmCore*, String* value) { return value != nullptr ? value->toAtom() : kNullAtom; }
ThunkAtom thunkFromObject(ZvmCore*, ScriptObject* value) {
    return value != nullptr ? objectOf(value)->toAtom() : kNullAtom;
}

String* thunkConstantString(ZvmCore* core, const char* utf8, uint32_t length) {
    return core->internStringUTF8(utf8, static_cast<int32_t>(length), true);
}

// The native's method frame is linked by the invoker that calls the framed thunk (vm/exec), which
// knows the method: the thunk's own frame holds nothing more.
void thunkEnterFrame(ZvmCore*, ThunkFrame*) {}
void thunkLeaveFrame(ZvmCore*, ThunkFrame*) {}

void thunkNativeMissing(ZvmCore* core, const char*) {
    throwBuiltinError(core, nullptr, kErrorClassIndex, kNotImplementedErrorId);
}

// The loader lays a class without a native record out as a plain class object; a refusing class
// without a creator of its own keeps that layout.
static_assert(kThunkPlainClassSize == AbcDecoder::kDefaultClassSize);

ClassClosure* thunkCreateRefusingClass(VTable* cvtable, NativeClassCreator creator) {
    ClassClosure* cls = creator != nullptr ? creator(cvtable) : ClassClosure::createClassClosure(cvtable);
    cls->refuseInstances();
    return cls;
}
