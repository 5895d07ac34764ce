#include "vm/core/builtins/ArrayNatives.h"

#include <algorithm>
#include <cmath>

#include "vm/core/CompatFlags.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/ZvmObject.h"
#include "vm/core/builtins/ArrayObject.h"
#include "vm/core/builtins/ArraySort.h"

namespace {
constexpr int32_t kCallbackWithReceiver = 1510;
constexpr int32_t kBadLength = 2108;
constexpr int32_t kBugzilla661330Bit = 17;
constexpr int32_t kCheckTypeFailed = 1034;
constexpr uint32_t kMaxSortFields = 1u << 28;

bool isNumberAtom(Atom a) { return atomKind(a) == kIntegerType || atomKind(a) == kDoubleType; }

ZvmObject* objectOf(Atom a) {
    if (atomKind(a) != kObjectType || atomIsNull(a)) return nullptr;
    return static_cast<ZvmObject*>(atomPtr(a));
}

ClassClosure* arrayClass(Toplevel* top) { return top->getBuiltinClass(Toplevel::kArrayClassIndex); }

// A relative position: negative counts from the end, NaN is 0, the result lies in [0, len].
uint32_t clampPosition(double p, uint32_t len) {
    if (std::isnan(p)) return 0;
    if (p < 0) return p + len <= 0 ? 0 : static_cast<uint32_t>(p + len);
    return p >= len ? len : static_cast<uint32_t>(p);
}

void moveElement(ZvmObject* o, uint32_t from, uint32_t to) {
    if (o->hasUintProperty(from)) {
        o->setUintProperty(to, o->getUintProperty(from));
    } else {
        o->delUintProperty(to);
    }
}

enum class Walk { every, some, forEach, map, filter };

// The callback loop shared by every, some, forEach, map and filter; result is the verdict for
// every and some, and out the array map and filter fill.
bool walk(Toplevel* top, Walk kind, Atom receiver, Atom callback, Atom thisObject, ArrayObject* out) {
    ZvmObject* o = objectOf(receiver);
    ZvmObject* f = objectOf(callback);
    if (o == nullptr || f == nullptr) return kind == Walk::every;
    if (!atomIsNull(thisObject) && thisObject != kUndefinedAtom && f->asMethodClosure() != nullptr) {
        top->throwTypeErrorId(kCallbackWithReceiver);
    }
    uint32_t len = o->getLengthProperty();
    for (uint32_t i = 0; i < len; ++i) {
        Atom element = o->getUintProperty(i);
        Atom argv[4] = {thisObject, element, ZvmCore::uintToAtom(i), receiver};
        Atom result = f->call(3, argv);
        switch (kind) {
        case Walk::every:
            if (result != kTrueAtom) return false;
            break;
        case Walk::some:
            if (result == kTrueAtom) return true;
            break;
        case Walk::filter:
            if (result == kTrueAtom) out->push(element);
            break;
        case Walk::map: out->push(result); break;
        case Walk::forEach: break;
        }
    }
    return kind == Walk::every;
}
}  // namespace

Atom ArrayNatives::_pop(Toplevel*, Atom receiver) {
    ZvmObject* o = objectOf(receiver);
    if (o == nullptr) return kUndefinedAtom;
    if (ArrayObject* a = o->asArrayObject()) return a->pop();
    uint32_t len = o->getLengthProperty();
    if (len == 0) {
        o->setLengthProperty(0);
        return kUndefinedAtom;
    }
    Atom v = o->getUintProperty(len - 1);
    o->delUintProperty(len - 1);
    o->setLengthProperty(len - 1);
    return v;
}

Atom ArrayNatives::_reverse(Toplevel*, Atom receiver) {
    ZvmObject* o = objectOf(receiver);
    if (o == nullptr) return receiver;
    ArrayObject* a = o->asArrayObject();
    if (a != nullptr && a->tryReverse()) return receiver;
    uint32_t len = o->getLengthProperty();
    // Swapped by get and set: a hole reads undefined and is written as undefined.
    for (uint32_t i = 0; len > 0 && i < len - i - 1; ++i) {
        uint32_t j = len - i - 1;
        Atom vi = o->getUintProperty(i);
        Atom vj = o->getUintProperty(j);
        o->setUintProperty(i, vj);
        o->setUintProperty(j, vi);
    }
    return receiver;
}

ArrayObject* ArrayNatives::_concat(Toplevel* top, Atom receiver, ArrayObject* args) {
    // Sized from the elements held, not the lengths: a sparse array of length 2^32 - 1 holds few.
    ArrayObject* self = objectOf(receiver) != nullptr ? objectOf(receiver)->asArrayObject() : nullptr;
    uint64_t capacity = self != nullptr && self->isDenseMode() ? self->shapeForTesting().denseLength : 0;
    uint32_t argc = args != nullptr ? args->getLength() : 0;
    for (uint32_t k = 0; k < argc; ++k) {
        ZvmObject* ao = objectOf(args->getUintProperty(k));
        ArrayObject* a = ao != nullptr ? ao->asArrayObject() : nullptr;
        capacity += a == nullptr ? 1 : (a->isDenseMode() ? a->shapeForTesting().denseLength : 0);
    }
    ArrayObject* out =
        ArrayClass::newArray(arrayClass(top), static_cast<uint32_t>(std::min<uint64_t>(capacity, 1u << 20)));
    auto append = [&](ArrayObject* a) {
        if (out->tryConcat(a)) return;
        uint32_t len = a->getLengthProperty();
        uint32_t base = out->getLength();
        if (a->isDenseMode()) {
            for (uint32_t i = 0; i < len; ++i) {
                // Only held elements are copied; the rest of the run stays missing.
                if (a->hasUintProperty(i)) out->setUintProperty(base + i, a->getUintProperty(i));
            }
        } else {
            // A sparse source is walked by its keys: its length may be 2^32 - 1.
            for (int32_t k = a->nextNameIndex(0); k != 0; k = a->nextNameIndex(k)) {
                Atom name = a->nextName(k);
                uint32_t i = 0;
                if (atomKind(name) == kIntegerType) {
                    i = static_cast<uint32_t>(atomToInt(name));
                } else if (atomKind(name) != kStringType || !static_cast<String*>(atomPtr(name))->parseIndex(i)) {
                    continue;
                }
                if (i < len && uint64_t{base} + i <= ArrayObject::kMaxIndex)
                    out->setUintProperty(base + i, a->nextValue(k));
            }
        }
        if (uint64_t{base} + len > out->getLength())
            out->setLength(static_cast<uint32_t>(std::min<uint64_t>(uint64_t{base} + len, 0xFFFFFFFFu)));
    };
    if (self != nullptr) append(self);
    for (uint32_t k = 0; k < argc; ++k) {
        Atom v = args->getUintProperty(k);
        ZvmObject* ao = objectOf(v);
        ArrayObject* a = ao != nullptr ? ao->asArrayObject() : nullptr;
        if (a != nullptr) {
            append(a);
        } else {
            out->push(v);
        }
    }
    return out;
}

Atom ArrayNatives::_shift(Toplevel*, Atom receiver) {
    ZvmObject* o = objectOf(receiver);
    if (o == nullptr) return kUndefinedAtom;
    Atom out = kUndefinedAtom;
    ArrayObject* a = o->asArrayObject();
    if (a != nullptr && a->tryShift(&out)) return out;
    uint32_t len = o->getLengthProperty();
    if (len == 0) {
        o->setLengthProperty(0);
        return kUndefinedAtom;
    }
    Atom first = o->getUintProperty(0);
    for (uint32_t i = 1; i < len; ++i) moveElement(o, i, i - 1);
    o->delUintProperty(len - 1);
    o->setLengthProperty(len - 1);
    return first;
}

ArrayObject* ArrayNatives::_slice(Toplevel* top, Atom receiver, double a, double b) {
    ZvmObject* o = objectOf(receiver);
    if (o == nullptr) return nullptr;
    uint32_t len = o->getLengthProperty();
    uint32_t start = clampPosition(a, len);
    uint32_t end = clampPosition(b, len);
    uint32_t count = end > start ? end - start : 0;
    ArrayObject* out = ArrayClass::newArray(arrayClass(top), std::min<uint32_t>(count, 1u << 20));
    // Copied by get and set: a hole of the source is an undefined element of the slice.
    for (uint32_t i = 0; i < count; ++i) out->setUintProperty(i, o->getUintProperty(start + i));
    out->setLength(count);
    return out;
}

uint32_t ArrayNatives::_unshift(Toplevel*, Atom receiver, ArrayObject* args) {
    ZvmObject* o = objectOf(receiver);
    if (o == nullptr) return 0;
    ArrayObject* a = o->asArrayObject();
    if (a == nullptr) return o->getLengthProperty();
    if (!a->tryUnshiftArray(args)) {
        uint32_t n = args->getLength();
        for (uint32_t k = n; k > 0; --k) {
            Atom v = args->getUintProperty(k - 1);
            a->unshift(&v, 1);
        }
    }
    return a->getLengthProperty();
}

ArrayObject* ArrayNatives::_splice(Toplevel* top, Atom receiver, ArrayObject* args) {
    ZvmObject* o = objectOf(receiver);
    uint32_t argc = args != nullptr ? args->getLength() : 0;
    if (argc == 0 || o == nullptr) return nullptr;
    ZvmCore* c = top->core();
    uint32_t len = o->getLengthProperty();
    uint32_t start = clampPosition(c->number(args->getUintProperty(0)), len);
    uint32_t deleteCount = len - start;
    if (argc > 1) {
        double d = c->number(args->getUintProperty(1));
        deleteCount = std::isnan(d) || d < 0 ? 0 : ZvmCore::doubleToUint32(d);
    }
    uint32_t d = std::min(len - start, deleteCount);
    uint32_t insertCount = argc > 2 ? argc - 2 : 0;
    if (ArrayObject* a = o->asArrayObject()) {
        if (ArrayObject* removed = a->spliceFast(start, insertCount, d, args, 2)) return removed;
    }
    ArrayObject* out = ArrayClass::newArray(arrayClass(top), std::min<uint32_t>(d, 1u << 20));
    for (uint32_t k = 0; k < d; ++k) {
        if (o->hasUintProperty(start + k)) out->setUintProperty(k, o->getUintProperty(start + k));
    }
    out->setLength(d);
    if (insertCount < d) {
        for (uint32_t k = start + d; k < len; ++k) moveElement(o, k, k - d + insertCount);
        for (uint32_t k = len - d + insertCount; k < len; ++k) o->delUintProperty(k);
    } else if (insertCount > d) {
        for (uint32_t k = len; k > start + d; --k) moveElement(o, k - 1, k - 1 + insertCount - d);
    }
    for (uint32_t k = 0; k < insertCount; ++k) o->setUintProperty(start + k, args->getUintProperty(k + 2));
    o->setLengthProperty(len + insertCount - d);
    return out;
}

int32_t ArrayNatives::_indexOf(Toplevel*, Atom receiver, Atom value, int32_t from) {
    ZvmObject* o = objectOf(receiver);
    if (o == nullptr) return -1;
    uint32_t len = o->getLengthProperty();
    for (uint32_t i = clampPosition(from, len); i < len; ++i) {
        if (ZvmCore::stricteq(o->getUintProperty(i), value) == kTrueAtom) return static_cast<int32_t>(i);
    }
    return -1;
}

int32_t ArrayNatives::_lastIndexOf(Toplevel*, Atom receiver, Atom value, int32_t from) {
    ZvmObject* o = objectOf(receiver);
    if (o == nullptr) return -1;
    uint32_t len = o->getLengthProperty();
    if (len == 0) return -1;
    uint32_t n = clampPosition(from, len);
    if (n == len) n = len - 1;
    for (uint32_t i = n + 1; i > 0; --i) {
        if (ZvmCore::stricteq(o->getUintProperty(i - 1), value) == kTrueAtom) return static_cast<int32_t>(i - 1);
    }
    return -1;
}

Atom ArrayNatives::_join(Toplevel* top, Atom receiver, Atom sep) {
    ZvmCore* c = top->core();
    ZvmObject* o = objectOf(receiver);
    String* separator = sep == kUndefinedAtom ? c->newConstantString(",") : c->string(sep);
    String* out = c->newConstantString("");
    if (o == nullptr) return out->toAtom();
    uint32_t len = o->getLengthProperty();
    for (uint32_t i = 0; i < len; ++i) {
        if (i > 0) out = c->concatStrings(out, separator);
        Atom v = o->getUintProperty(i);
        if (!atomIsNull(v) && v != kUndefinedAtom) out = c->concatStrings(out, c->string(v));
    }
    return out->toAtom();
}

bool ArrayNatives::_every(Toplevel* top, Atom r, Atom f, Atom t) { return walk(top, Walk::every, r, f, t, nullptr); }
bool ArrayNatives::_some(Toplevel* top, Atom r, Atom f, Atom t) { return walk(top, Walk::some, r, f, t, nullptr); }
void ArrayNatives::_forEach(Toplevel* top, Atom r, Atom f, Atom t) { walk(top, Walk::forEach, r, f, t, nullptr); }

ArrayObject* ArrayNatives::_map(Toplevel* top, Atom r, Atom f, Atom t) {
    ArrayObject* out = ArrayClass::newArray(arrayClass(top), 0);
    walk(top, Walk::map, r, f, t, out);
    return out;
}

ArrayObject* ArrayNatives::_filter(Toplevel* top, Atom r, Atom f, Atom t) {
    ArrayObject* out = ArrayClass::newArray(arrayClass(top), 0);
    walk(top, Walk::filter, r, f, t, out);
    return out;
}

void ArrayNatives::set_length(Toplevel* top, ArrayObject* array, Atom raw) {
    ZvmCore* c = top->core();
    bool isUint = atomKind(raw) == kIntegerType && atomToInt(raw) >= 0 && atomToInt(raw) <= 0xFFFFFFFFll;
    if (!isUint && atomKind(raw) == kDoubleType) {
        double d = ZvmCore::atomToDouble(raw);
        isUint = d >= 0 && d <= 4294967295.0 && d == std::floor(d) && !std::signbit(d);
    }
    if (isUint) return array->setLength(static_cast<uint32_t>(c->number(raw)));
    if (c->currentBugCompatibility().has(kBugzilla661330Bit)) top->throwRangeErrorArg(kBadLength, c->string(raw));
    array->setLength(ZvmCore::doubleToUint32(c->number(raw)));
}

Atom ArrayNatives::_sort(Toplevel* top, Atom receiver, ArrayObject* args) {
    ZvmObject* o = objectOf(receiver);
    if (o == nullptr) return kUndefinedAtom;
    ZvmCore* c = top->core();
    uint32_t argc = args != nullptr ? args->getLength() : 0;
    Atom scriptCompare = kUndefinedAtom;
    int32_t options = 0;
    auto numberOption = [&](Atom v) {
        if (!isNumberAtom(v)) top->throwTypeError2(kCheckTypeFailed, c->string(v), c->newConstantString("Number"));
        return c->integer(v);
    };
    if (argc > 0) {
        Atom first = args->getUintProperty(0);
        if (objectOf(first) != nullptr) {
            scriptCompare = top->getBuiltinClass(Toplevel::kFunctionClassIndex)->coerce(first);
            if (argc > 1) options = numberOption(args->getUintProperty(1));
        } else {
            options = numberOption(first);
        }
    }
    ArraySort::Compare how = ArraySort::Compare::String;
    if (scriptCompare != kUndefinedAtom) {
        how = ArraySort::Compare::Script;
    } else if ((options & ArraySort::NUMERIC) != 0) {
        how = ArraySort::Compare::Numeric;
    } else if ((options & ArraySort::CASEINSENSITIVE) != 0) {
        how = ArraySort::Compare::CaseInsensitiveString;
    }
    ArraySort sort(top, o, options, how, scriptCompare, nullptr, 0);
    return sort.run();
}

Atom ArrayNatives::_sortOn(Toplevel* top, Atom receiver, Atom names, Atom options) {
    ZvmObject* o = objectOf(receiver);
    if (o == nullptr) return kUndefinedAtom;
    ZvmCore* c = top->core();
    ZvmObject* nameObject = objectOf(names);
    ArrayObject* nameArray = nameObject != nullptr ? nameObject->asArrayObject() : nullptr;
    ZvmObject* optionObject = objectOf(options);
    ArrayObject* optionArray = optionObject != nullptr ? optionObject->asArrayObject() : nullptr;
    uint32_t count = 0;
    int32_t sortOptions = 0;
    ArraySort::FieldName* fields = nullptr;
    zvm::GC* gc = c->gc();
    if (atomKind(names) == kStringType && !atomIsNull(names)) {
        count = 1;
        fields = static_cast<ArraySort::FieldName*>(
            gc->alloc(sizeof(ArraySort::FieldName), zvm::kGCZero | zvm::kGCContainsPointers));
        sortOptions = optionArray != nullptr ? 0 : c->integer(options);
        fields[0] = {c->internString(static_cast<String*>(atomPtr(names))), sortOptions};
    } else if (nameArray != nullptr) {
        count = nameArray->getLength();
        if (count >= kMaxSortFields) zvm::GCHeap::signalObjectTooLarge();
        fields = static_cast<ArraySort::FieldName*>(
            gc->alloc(sizeof(ArraySort::FieldName) * std::max(count, 1u), zvm::kGCZero | zvm::kGCContainsPointers));
        bool perField = optionArray != nullptr && optionArray->getLength() == count;
        if (optionArray == nullptr) sortOptions = c->integer(options);
        if (perField && count > 0) sortOptions = c->integer(optionArray->getUintProperty(0));
        for (uint32_t k = 0; k < count; ++k) {
            int32_t fieldOptions =
                perField ? c->integer(optionArray->getUintProperty(k)) : (optionArray == nullptr ? sortOptions : 0);
            fields[k] = {c->internString(c->string(nameArray->getUintProperty(k))), fieldOptions};
        }
    }
    ArraySort sort(top, o, sortOptions, ArraySort::Compare::Field, kUndefinedAtom, fields, count);
    Atom result = sort.run();
    if (fields != nullptr) gc->free(fields);
    return result;
}
