#include "vm/exec/RuntimeHelpers.h"

#include <cstring>

#include "vm/core/AbcPool.h"
#include "vm/core/AbcScope.h"
#include "vm/core/BuiltinType.h"
#include "vm/core/MethodBinding.h"
#include "vm/core/Multiname.h"
#include "vm/core/MultinameTable.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "vm/core/XmlOperatorHooks.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/ZvmObject.h"
#include "vm/core/builtins/ArrayObject.h"
#include "vm/exec/ExecErrorIds.h"

namespace {

constexpr int64_t kMaxIntAtom = (int64_t{1} << 53) - 1;
constexpr int64_t kMinIntAtom = -(int64_t{1} << 53);

bool isNumberAtom(Atom a) { return atomKind(a) == kIntegerType || atomKind(a) == kDoubleType; }
bool isStringAtom(Atom a) { return atomKind(a) == kStringType && !atomIsNull(a); }
bool isObjectAtom(Atom a) { return atomKind(a) == kObjectType && !atomIsNull(a); }

Atom addInts(ZvmCore* core, int64_t a, int64_t b) {
    int64_t sum = a + b;
    if (sum >= kMinIntAtom && sum <= kMaxIntAtom) return intToAtomFast(sum);
    return core->doubleToAtom(static_cast<double>(sum));
}

Atom concat(ZvmCore* core, Atom a, Atom b) { return core->concatStrings(core->string(a), core->string(b))->toAtom(); }

bool isXmlValue(ZvmCore* core, Atom a) { return core->atomToXML(a) != nullptr || core->atomToXMLList(a) != nullptr; }

// Steps after the number fast paths: text when either side is a string or a Date, XMLList for
// two XML values, else the primitives, as numbers unless one of them is text.
Atom addGeneral(ZvmCore* core, Atom a, Atom b) {
    bool textual = isStringAtom(a) || isStringAtom(b) || core->isBuiltinType(a, kBuiltinDate) ||
                   core->isBuiltinType(b, kBuiltinDate);
    if (!textual) {
        if (isXmlValue(core, a) && isXmlValue(core, b)) {
            if (XmlOperatorHooks::ConcatXml concatXml = XmlOperatorHooks::concatXml()) return concatXml(core, a, b);
        }
        Atom pa = core->primitive(a);
        Atom pb = core->primitive(b);
        if (!isStringAtom(pa) && !isStringAtom(pb)) return core->doubleToAtom(core->number(pa) + core->number(pb));
        return concat(core, pa, pb);
    }
    // ToString of both sides: an object beside text converts by its toString, a Date by its text,
    // in the interpreter as in compiled code (which converts the other side of a String to String).
    return concat(core, a, b);
}

// One operand known as a number: the other side decides between number and text.
Atom addKnownNumber(ZvmCore* core, Atom other, Atom known, bool knownFirst) {
    if (!isStringAtom(other) && !core->isBuiltinType(other, kBuiltinDate)) {
        Atom p = core->primitive(other);
        if (!isStringAtom(p)) return core->doubleToAtom(core->number(p) + ZvmCore::atomToDouble(known));
        other = p;
    }
    return knownFirst ? concat(core, known, other) : concat(core, other, known);
}

}  // namespace

Atom opAdd(ZvmCore* core, Atom a, Atom b) {
    if (atomKind(a) == kIntegerType && atomKind(b) == kIntegerType) return addInts(core, atomToInt(a), atomToInt(b));
    if (isNumberAtom(a) && isNumberAtom(b)) {
        return core->doubleToAtom(ZvmCore::atomToDouble(a) + ZvmCore::atomToDouble(b));
    }
    return addGeneral(core, a, b);
}

Atom opAddFast(ZvmCore* core, Atom a, Atom b) {
    uintptr_t ka = atomKind(a);
    uintptr_t kb = atomKind(b);
    if (ka == kIntegerType && kb == kIntegerType) return addInts(core, atomToInt(a), atomToInt(b));
    if ((ka == kDoubleType || ka == kIntegerType) && (kb == kDoubleType || kb == kIntegerType)) {
        return core->doubleToAtom(ZvmCore::atomToDouble(a) + ZvmCore::atomToDouble(b));
    }
    if (isStringAtom(a) && isStringAtom(b)) {
        return core->concatStrings(static_cast<String*>(atomPtr(a)), static_cast<String*>(atomPtr(b)))->toAtom();
    }
    return addGeneral(core, a, b);
}

Atom opAddAtomInt(ZvmCore* core, Atom a, int32_t b) {
    if (atomKind(a) == kIntegerType) return addInts(core, atomToInt(a), b);
    if (atomKind(a) == kDoubleType) return core->doubleToAtom(ZvmCore::atomToDouble(a) + b);
    return addKnownNumber(core, a, ZvmCore::intToAtom(b), false);
}

Atom opAddIntAtom(ZvmCore* core, int32_t a, Atom b) {
    if (atomKind(b) == kIntegerType) return addInts(core, a, atomToInt(b));
    if (atomKind(b) == kDoubleType) return core->doubleToAtom(a + ZvmCore::atomToDouble(b));
    return addKnownNumber(core, b, ZvmCore::intToAtom(a), true);
}

Atom opAddAtomDouble(ZvmCore* core, Atom a, double b) {
    if (isNumberAtom(a)) return core->doubleToAtom(ZvmCore::atomToDouble(a) + b);
    return addKnownNumber(core, a, core->doubleToAtom(b), false);
}

Atom opAddDoubleAtom(ZvmCore* core, double a, Atom b) {
    if (isNumberAtom(b)) return core->doubleToAtom(a + ZvmCore::atomToDouble(b));
    return addKnownNumber(core, b, core->doubleToAtom(a), true);
}

Atom applyTypeArgs(Toplevel* toplevel, Atom factory, int32_t argc, Atom* argv) {
    if (!isObjectAtom(factory)) toplevel->throwTypeErrorId(execerror::kTypeAppOfNonParamType);
    return static_cast<ZvmObject*>(atomPtr(factory))->applyTypeArgs(argc, argv);
}

Atom asTypeLate(MethodBinding* binding, Atom value, Atom classAtom) {
    Traits* itraits = binding->toplevel()->toClassITraits(classAtom);
    return binding->core()->istype(value, itraits) ? value : kNullAtom;
}

Atom isTypeLate(MethodBinding* binding, Atom value, Atom classAtom) {
    Traits* itraits = binding->toplevel()->toClassITraits(classAtom);
    return binding->core()->istype(value, itraits) ? kTrueAtom : kFalseAtom;
}

Atom instanceOfAdapter(MethodBinding* binding, Atom value, Atom ctor) {
    return binding->toplevel()->instanceOf(value, ctor);
}

Atom inAdapter(MethodBinding* binding, Atom name, Atom object) { return binding->toplevel()->in(name, object); }

void throwNotAFunction(Toplevel* toplevel) {
    toplevel->throwTypeError(execerror::kNotAFunction, toplevel->core()->newConstantString("value"));
}

ZvmObject* findDefCached(MethodBinding* binding, uint32_t index) {
    AbcScope* scope = binding->abcScope();
    DefinitionCache* cache = scope->definitionCache();
    if (cache != nullptr && index < cache->count()) {
        if (ScriptObject* found = cache->get(index)) return reinterpret_cast<ZvmObject*>(found);
    }
    const Multiname& name = scope->pool()->precomputedMultinames()->at(index);
    Atom global = binding->findDefinition(&name);
    auto* object = static_cast<ZvmObject*>(atomPtr(global));
    if (cache != nullptr && index < cache->count()) cache->set(index, reinterpret_cast<ScriptObject*>(object));
    return object;
}

ZvmObject* coerceObjectPointer(MethodBinding* binding, ZvmObject* object, Traits* type) {
    if (object == nullptr || type == nullptr) return object;
    Traits* actual = object->traits();
    if (actual != nullptr && actual->subtypeof(type)) return object;
    Toplevel* toplevel = binding->toplevel();
    toplevel->throwTypeError2(execerror::kCheckTypeFailed, toplevel->describe(object->toAtom()), type->name());
}

Atom coerceObjectAtom(MethodBinding* binding, Atom value, Traits* type) {
    if (atomIsNull(value) || value == kUndefinedAtom) return kNullAtom;
    if (!isObjectAtom(value)) {
        Toplevel* toplevel = binding->toplevel();
        if (type == nullptr) return value;
        toplevel->throwTypeError2(execerror::kCheckTypeFailed, toplevel->describe(value), type->name());
    }
    return coerceObjectPointer(binding, static_cast<ZvmObject*>(atomPtr(value)), type)->toAtom();
}

void throwDomainMemoryRange(MethodBinding* binding) {
    binding->toplevel()->throwRangeError(execerror::kRangeDomainMemory);
}

namespace {
template <class T>
T loadLittle(const uint8_t* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}
template <class T>
void storeLittle(uint8_t* at, T value) {
    std::memcpy(at, &value, sizeof value);
}
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "domain memory is little-endian, as the processor");
}  // namespace

int32_t domainLoadS8(const uint8_t* at) { return loadLittle<int8_t>(at); }
int32_t domainLoadU8(const uint8_t* at) { return loadLittle<uint8_t>(at); }
int32_t domainLoadS16(const uint8_t* at) { return loadLittle<int16_t>(at); }
int32_t domainLoadU16(const uint8_t* at) { return loadLittle<uint16_t>(at); }
int32_t domainLoad32(const uint8_t* at) { return loadLittle<int32_t>(at); }
double domainLoadF32(const uint8_t* at) { return loadLittle<float>(at); }
double domainLoadF64(const uint8_t* at) { return loadLittle<double>(at); }
void domainStore8(uint8_t* at, int32_t value) { storeLittle<uint8_t>(at, static_cast<uint8_t>(value)); }
void domainStore16(uint8_t* at, int32_t value) { storeLittle<uint16_t>(at, static_cast<uint16_t>(value)); }
void domainStore32(uint8_t* at, int32_t value) { storeLittle<int32_t>(at, value); }
void domainStoreF32(uint8_t* at, double value) { storeLittle<float>(at, static_cast<float>(value)); }
void domainStoreF64(uint8_t* at, double value) { storeLittle<double>(at, value); }

// ---- The lazily made rest array.

uint32_t jitRestLength(ZvmObject* array, uint32_t count) {
    return array != nullptr ? array->getLengthProperty() : count;
}

namespace {

// The name as an array index: a non-negative int atom, or a double holding an integer in
// [0, 2^32 - 1]; false for any other name.
bool restIndexOf(ZvmCore* core, Atom name, uint32_t* index) {
    if (atomKind(name) == kIntegerType) {
        int64_t value = atomToInt(name);
        if (value < 0 || value > static_cast<int64_t>(UINT32_MAX)) return false;
        *index = static_cast<uint32_t>(value);
        return true;
    }
    if (atomKind(name) != kDoubleType || atomIsNull(name)) return false;
    double value = core->number(name);
    if (!(value >= 0 && value <= 4294967295.0) || value != static_cast<double>(static_cast<uint32_t>(value))) {
        return false;
    }
    *index = static_cast<uint32_t>(value);
    return true;
}

}  // namespace

Atom jitRestElement(Toplevel* toplevel, const Multiname* multiname, Atom name, ZvmObject** cell, uint32_t count,
                    const Atom* rest) {
    ZvmCore* core = toplevel->core();
    uint32_t index = 0;
    bool isIndex = restIndexOf(core, name, &index);
    if (*cell == nullptr) {
        if (isIndex && index < count) return rest[index];
        *cell = ArrayClass::newArrayFromAtoms(toplevel->getBuiltinClass(Toplevel::kArrayClassIndex), rest, count);
    }
    ZvmObject* array = *cell;
    if (atomKind(name) == kIntegerType && isIndex) return array->getUintProperty(index);
    Multiname runtime = *multiname;
    runtime.setName(core->intern(name));
    runtime.setFlags(runtime.flags() & ~kMultinameRuntimeName);
    return toplevel->getProperty(array->toAtom(), &runtime, array->vtable());
}

Atom jitArgumentsElement(MethodBinding* binding, const Multiname* multiname, Atom name, ZvmObject** cell,
                         uint32_t count, const Atom* arguments) {
    uint32_t index = 0;
    if (*cell == nullptr && !(restIndexOf(binding->core(), name, &index) && index < count)) {
        // The area starts one word before the arguments, at the receiver.
        *cell = binding->createArgumentsFromNative(static_cast<int32_t>(count),
                                                   reinterpret_cast<const uint64_t*>(arguments) - 1);
    }
    return jitRestElement(binding->toplevel(), multiname, name, cell, count, arguments);
}
