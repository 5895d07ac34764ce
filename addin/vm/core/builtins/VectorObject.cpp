#include "vm/core/builtins/VectorObject.h"

#include <algorithm>
#include <cmath>

#include "vm/core/CompatFlags.h"
#include "vm/core/String.h"

#include "vm/core/Toplevel.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/builtins/VectorClass.h"

namespace {

constexpr int32_t kOutOfMemory = 1000;
constexpr int32_t kReadSealed = 1069;
constexpr int32_t kWriteSealed = 1056;
constexpr int32_t kIndexOutOfRange = 1125;
constexpr int32_t kFixedVector = 1126;
// Content from this version on reports bad numeric names as range errors.
constexpr uint16_t kCompatVectorRangeErrors = 0x0004;

bool rangeErrorsForNames(ZvmCore* c) { return (c->currentBugCompatibility().word0 & kCompatVectorRangeErrors) != 0; }

bool startsWithMinus(String* s) { return s->length() > 0 && s->charAt(0) == u'-'; }
// storeConverted's index for an append at the length the conversion leaves.
constexpr uint32_t kAppend = 0xFFFFFFFF;

}  // namespace

VectorBaseObject::VectorBaseObject(VTable* vtable, ZvmObject* delegate, TypedVectorClass* vectorClass)
    : ZvmObject(vtable, delegate), m_fixed(false) {
    m_vectorClass = vectorClass;
}

VectorBaseObject::~VectorBaseObject() { m_vectorClass = nullptr; }

bool VectorBaseObject::gcTrace(zvm::GC* gc, size_t cursor) {
    ZvmObject::gcTrace(gc, cursor);
    VECTOR_BASE_FIELDS(ZVM_GC_TRACE_FIELD)
    return false;
}

TypedVectorClass* VectorBaseObject::vectorClass() const { return static_cast<TypedVectorClass*>(m_vectorClass.get()); }

void VectorBaseObject::throwIndexError(uint32_t index) {
    ZvmCore* c = core();
    toplevel()->throwRangeError2(kIndexOutOfRange, c->newUintString(index), c->newUintString(getLength()));
}

void VectorBaseObject::throwIndexError(String* index) {
    toplevel()->throwRangeError2(kIndexOutOfRange, index, core()->newUintString(getLength()));
}

void VectorBaseObject::checkNotFixed() {
    if (m_fixed) toplevel()->throwRangeError(kFixedVector);
}

void VectorBaseObject::checkLength(uint64_t n) {
    if (n > kMaxVectorLength) toplevel()->throwErrorClass30(kOutOfMemory);
}

void VectorBaseObject::setLength(uint32_t n) {
    checkNotFixed();
    checkLength(n);
    resizeStore(n);
}

VectorBaseObject::VectorIndex VectorBaseObject::getVectorIndex(ZvmCore* core, Atom name, uint32_t* index) {
    if (atomKind(name) == kIntegerType) {
        int64_t v = atomToInt(name);
        if (v < 0 || v > 0xFFFFFFFFll) return kNotANumber;
        *index = static_cast<uint32_t>(v);
        return kValidIndex;
    }
    if (atomKind(name) != kStringType || atomIsNull(name)) return kNotANumber;
    auto* s = static_cast<String*>(atomPtr(name));
    if (s->parseIndex(*index)) return kValidIndex;
    if (s->length() == 0) return kNotANumber;
    char16_t first = s->charAt(0);
    if (first != u'-' && (first < u'0' || first > u'9')) return kNotANumber;
    double d = core->number(name);
    if (d != d) return kNotANumber;
    if (!(d >= -2147483648.0 && d <= 2147483647.0) || d != static_cast<double>(static_cast<int32_t>(d)) || d < 0) {
        return kInvalidNumber;
    }
    *index = static_cast<uint32_t>(static_cast<int32_t>(d));
    return kValidIndex;
}

Atom VectorBaseObject::getAtomProperty(Atom name) {
    uint32_t index = 0;
    VectorIndex kind = getVectorIndex(core(), name, &index);
    if (kind == kValidIndex) return getUintProperty(index);
    if (kind == kInvalidNumber) {
        String* s = core()->string(name);
        if (rangeErrorsForNames(core())) throwIndexError(s);
        if (!startsWithMinus(s)) toplevel()->throwReferenceErrorForName(kReadSealed, s, traits());
    }
    return ZvmObject::getAtomProperty(name);
}

void VectorBaseObject::setAtomProperty(Atom name, Atom value) {
    uint32_t index = 0;
    VectorIndex kind = getVectorIndex(core(), name, &index);
    if (kind == kValidIndex) return setUintProperty(index, value);
    String* s = core()->string(name);
    if (kind == kInvalidNumber && rangeErrorsForNames(core())) throwIndexError(s);
    toplevel()->throwReferenceErrorForName(kWriteSealed, s, traits());
}

bool VectorBaseObject::hasAtomProperty(Atom name) {
    uint32_t index = 0;
    VectorIndex kind = getVectorIndex(core(), name, &index);
    if (kind == kValidIndex) return index < getLength();
    if (kind == kInvalidNumber && (rangeErrorsForNames(core()) || !startsWithMinus(core()->string(name)))) return false;
    return ZvmObject::hasAtomProperty(name);
}

int32_t VectorBaseObject::nextNameIndex(int32_t index) {
    return index >= 0 && static_cast<uint32_t>(index) < getLength() ? index + 1 : 0;
}

Atom VectorBaseObject::nextName(int32_t index) {
    if (index <= 0 || static_cast<uint32_t>(index) > getLength()) return kStringType;
    return ZvmCore::intToAtom(index - 1);
}

Atom VectorBaseObject::nextValue(int32_t index) {
    if (index <= 0 || static_cast<uint32_t>(index) > getLength()) return kUndefinedAtom;
    return getUintProperty(static_cast<uint32_t>(index - 1));
}

Atom VectorBaseObject::getIntProperty(int32_t index) {
    if (static_cast<uint32_t>(index) >= getLength()) throwIndexError(core()->newIntString(index));
    return getElement(static_cast<uint32_t>(index));
}

void VectorBaseObject::setIntProperty(int32_t index, Atom value) {
    uint32_t length = getLength();
    uint32_t i = static_cast<uint32_t>(index);
    if (index < 0 || i > length || (i == length && m_fixed)) throwIndexError(core()->newIntString(index));
    storeConverted(i, value);
}

namespace {

// An integral double in int range that is not negative.
bool directIndex(double d) { return d >= 0 && d <= 2147483647.0 && d == static_cast<double>(static_cast<int32_t>(d)); }
bool exactUint(double d) { return d >= 0 && d < 4294967295.0 && d == static_cast<double>(static_cast<uint32_t>(d)); }

}  // namespace

Atom VectorBaseObject::getDoubleProperty(double index) {
    if (directIndex(index) && static_cast<uint32_t>(index) < getLength())
        return getElement(static_cast<uint32_t>(index));
    String* s = core()->doubleToString(index);
    if (!exactUint(index) && !rangeErrorsForNames(core()))
        toplevel()->throwReferenceErrorForName(kReadSealed, s, traits());
    throwIndexError(s);
}

void VectorBaseObject::setDoubleProperty(double index, Atom value) {
    uint32_t bound = getLength() + (m_fixed ? 0 : 1);
    if (directIndex(index) && static_cast<uint32_t>(index) < bound)
        return storeConverted(static_cast<uint32_t>(index), value);
    String* s = core()->doubleToString(index);
    bool integral = std::isfinite(index) && std::trunc(index) == index;
    if (!integral && !rangeErrorsForNames(core())) toplevel()->throwReferenceErrorForName(kWriteSealed, s, traits());
    throwIndexError(s);
}

void VectorBaseObject::setElement(uint32_t index, Atom value) {
    uint32_t length = getLength();
    if (index > length || (index == length && m_fixed)) throwIndexError(index);
    storeConverted(index, value);
}

uint32_t VectorBaseObject::push(Atom value) {
    checkNotFixed();
    checkLength(uint64_t{getLength()} + 1);
    storeConverted(kAppend, value);
    return getLength();
}

uint32_t VectorBaseObject::pushValues(int32_t argc, const Atom* argv) {
    checkNotFixed();
    for (int32_t i = 0; i < argc; ++i) push(argv[i]);
    return getLength();
}

uint32_t VectorBaseObject::unshiftValues(int32_t argc, const Atom* argv) {
    checkNotFixed();
    checkLength(uint64_t{getLength()} + static_cast<uint32_t>(argc < 0 ? 0 : argc));
    for (int32_t i = 0; i < argc; ++i) insertConverted(i, argv[i]);
    return getLength();
}

Atom VectorBaseObject::pop() {
    checkNotFixed();
    uint32_t length = getLength();
    return length == 0 ? emptyValue() : removeElement(length - 1);
}

Atom VectorBaseObject::shift() {
    checkNotFixed();
    return getLength() == 0 ? emptyValue() : removeElement(0);
}

uint32_t VectorBaseObject::fromEnd(int32_t index, uint32_t length) {
    if (index >= 0) return static_cast<uint32_t>(index);
    int64_t i = int64_t{index} + length;
    return i < 0 ? 0 : static_cast<uint32_t>(i);
}

void VectorBaseObject::insertAt(int32_t index, Atom value) {
    checkNotFixed();
    checkLength(uint64_t{getLength()} + 1);
    insertConverted(index, value);
}

Atom VectorBaseObject::removeAt(int32_t index) {
    checkNotFixed();
    uint32_t length = getLength();
    uint32_t at = fromEnd(index, length);
    if (at >= length) throwIndexError(index < 0 ? core()->newIntString(index) : core()->newUintString(at));
    return removeElement(at);
}

void VectorBaseObject::spliceHelper(uint32_t insertPoint, uint32_t insertCount, uint32_t deleteCount, Atom args,
                                    uint32_t offset) {
    uint32_t length = getLength();
    insertPoint = std::min(insertPoint, length);
    deleteCount = std::min(deleteCount, length - insertPoint);
    bool isObject = atomKind(args) == kObjectType && !atomIsNull(args);
    if (!isObject) insertCount = 0;
    // A fixed vector keeps its length: a splice that would change it is refused.
    if (m_fixed && insertCount != deleteCount) toplevel()->throwRangeError(kFixedVector);
    checkLength(uint64_t{length} - deleteCount + insertCount);
    if (!isObject) return openPlaces(insertPoint, 0, deleteCount);
    auto* source = static_cast<ZvmObject*>(atomPtr(args));
    auto* same = dynamic_cast<VectorBaseObject*>(source);
    if (same != nullptr && same->vectorClass() == vectorClass()) {
        uint32_t sourceLength = same->getLength();
        if (offset > sourceLength || insertCount > sourceLength - offset) {
            throwIndexError(core()->newUintString(
                static_cast<uint32_t>(std::min<uint64_t>(uint64_t{offset} + insertCount, 0xFFFFFFFF))));
        }
        if (same == this) {
            // Read from a copy: the move below would shift the elements being read.
            VectorBaseObject* copy = newThisType();
            copy->spliceFromSame(0, insertCount, 0, this, offset);
            same = copy;
            offset = 0;
        }
        return spliceFromSame(insertPoint, insertCount, deleteCount, same, offset);
    }
    openPlaces(insertPoint, insertCount, deleteCount);
    for (uint32_t i = 0; i < insertCount; ++i) setElement(insertPoint + i, source->getUintProperty(offset + i));
}

VectorBaseObject* VectorBaseObject::newThisType() {
    Atom argv[1] = {vectorClass()->toAtom()};
    Atom made = vectorClass()->construct(0, argv);
    return static_cast<VectorBaseObject*>(atomPtr(made));
}

VectorBaseObject* VectorBaseObject::concat(int32_t argc, const Atom* items) {
    VectorBaseObject* result = newThisType();
    uint32_t length = getLength();
    result->spliceHelper(0, length, 0, toAtom(), 0);
    bool atTheEnd = (core()->currentBugCompatibility().word0 & CompatFlags::kTracker504525) != 0;
    for (int32_t i = 0; i < argc; ++i) {
        Atom argv[2] = {vectorClass()->toAtom(), items[i]};
        auto* item = static_cast<VectorBaseObject*>(atomPtr(vectorClass()->call(1, argv)));
        result->spliceHelper(atTheEnd ? result->getLength() : length, item->getLength(), 0, item->toAtom(), 0);
    }
    return result;
}

Atom VectorBaseObject::mapMethod(Atom callback, Atom thisObject) {
    VectorBaseObject* result = map(callback, thisObject);
    return (core()->currentBugCompatibility().word0 & CompatFlags::kTracker574600) != 0 ? result->toAtom()
                                                                                        : kUndefinedAtom;
}

uint32_t VectorBaseObject::clampPosition(double value, uint32_t length) {
    if (std::isnan(value)) return 0;
    if (value < 0) {
        double from = value + static_cast<double>(length);
        return from > 0 ? static_cast<uint32_t>(from) : 0;
    }
    return value > static_cast<double>(length) ? length : static_cast<uint32_t>(value);
}

String* VectorBaseObject::join(String* sep) {
    ZvmCore* c = core();
    String* separator = sep != nullptr ? sep : c->newConstantString("null");
    String* out = c->newConstantString("");
    uint32_t length = getLength();
    for (uint32_t i = 0; i < length; ++i) {
        if (i > 0) out = c->concatStrings(out, separator);
        out = c->concatStrings(out, c->string(getElement(i)));
    }
    return out;
}

int32_t VectorBaseObject::indexOf(Atom value, double from) {
    uint32_t length = getLength();
    for (uint32_t i = clampPosition(from, length); i < length; ++i) {
        if (core()->stricteq(getElement(i), value) == kTrueAtom) return static_cast<int32_t>(i);
    }
    return -1;
}

int32_t VectorBaseObject::lastIndexOf(Atom value, double from) {
    uint32_t length = getLength();
    if (length == 0) return -1;
    uint32_t start = clampPosition(from, length);
    if (start == length) --start;
    for (uint32_t i = start + 1; i-- > 0;) {
        if (core()->stricteq(getElement(i), value) == kTrueAtom) return static_cast<int32_t>(i);
    }
    return -1;
}

VectorBaseObject* VectorBaseObject::slice(double start, double end) {
    uint32_t length = getLength();
    uint32_t first = clampPosition(start, length);
    uint32_t last = std::max(clampPosition(end, length), first);
    VectorBaseObject* result = newThisType();
    result->spliceHelper(0, last - first, 0, toAtom(), first);
    return result;
}

VectorBaseObject* VectorBaseObject::splice(double start, double deleteCount, int32_t argc, const Atom* items) {
    uint32_t length = getLength();
    uint32_t first = clampPosition(start, length);
    uint32_t count = clampPosition(deleteCount, length - first);
    VectorBaseObject* removed = newThisType();
    removed->spliceHelper(0, count, 0, toAtom(), first);
    // The items pass one at a time through the element conversion; no array of them is made.
    if (count != static_cast<uint32_t>(argc)) {
        checkNotFixed();
        spliceHelper(first, 0, count, kNullAtom, 0);
        for (int32_t i = 0; i < argc; ++i) insertAt(static_cast<int32_t>(first) + i, items[i]);
    } else {
        for (int32_t i = 0; i < argc; ++i) setElement(first + static_cast<uint32_t>(i), items[i]);
    }
    return removed;
}

namespace {

Atom callWith(ZvmObject* f, Atom receiver, Atom element, uint32_t index, Atom vector) {
    Atom argv[4] = {receiver, element, ZvmCore::uintToAtom(index), vector};
    return f->call(3, argv);
}

ZvmObject* callbackObject(Atom callback) {
    return atomKind(callback) == kObjectType && !atomIsNull(callback) ? static_cast<ZvmObject*>(atomPtr(callback))
                                                                      : nullptr;
}

}  // namespace

VectorBaseObject* VectorBaseObject::map(Atom callback, Atom thisObject) {
    VectorBaseObject* result = newThisType();
    uint32_t length = getLength();
    result->setLength(length);
    ZvmObject* f = callbackObject(callback);
    if (f == nullptr) return result;
    for (uint32_t i = 0; i < length && i < getLength(); ++i) {
        Atom mapped = callWith(f, thisObject, getUintProperty(i), i, toAtom());
        result->setUintProperty(i, mapped);
    }
    return result;
}

VectorBaseObject* VectorBaseObject::filter(Atom callback, Atom thisObject) {
    VectorBaseObject* result = newThisType();
    ZvmObject* f = callbackObject(callback);
    if (f == nullptr) return result;
    uint32_t length = getLength();
    for (uint32_t i = 0; i < length && i < getLength(); ++i) {
        Atom element = getUintProperty(i);
        if (callWith(f, thisObject, element, i, toAtom()) == kTrueAtom) result->push(element);
    }
    return result;
}

namespace {

template <class T>
T convertElement(ZvmCore* c, Atom value) {
    if constexpr (std::is_same_v<T, double>) {
        return c->number(value);
    } else {
        // ToUint32 keeps the bits of ToInt32.
        return static_cast<T>(c->integer(value));
    }
}

}  // namespace

template <class T>
Atom NumericVectorObject<T>::getElement(uint32_t index) {
    if (index >= this->m_list.length()) this->throwIndexError(index);
    return toElementAtom(this->m_list.get(index));
}

template <class T>
Atom NumericVectorObject<T>::toElementAtom(T value) {
    if constexpr (std::is_same_v<T, double>) {
        return this->core()->doubleToAtom(value);
    } else if constexpr (std::is_same_v<T, int32_t>) {
        return ZvmCore::intToAtom(value);
    } else {
        return ZvmCore::uintToAtom(value);
    }
}

template <class T>
void NumericVectorObject<T>::storeConverted(uint32_t index, Atom value) {
    // The conversion may run script code that changes this vector: bounds are read after it.
    T converted = convertElement<T>(this->core(), value);
    uint32_t length = this->m_list.length();
    if (index == kAppend) index = length;
    if (index > length || (index == length && this->isFixed())) this->throwIndexError(index);
    this->m_list.set(index, converted);
}

template <class T>
Atom NumericVectorObject<T>::removeElement(uint32_t index) {
    return toElementAtom(this->m_list.removeAt(index));
}

template <class T>
void NumericVectorObject<T>::insertConverted(int32_t index, Atom value) {
    this->insertAtPosition(index, convertElement<T>(this->core(), value));
}

template class NumericVectorObject<int32_t>;
template class NumericVectorObject<uint32_t>;
template class NumericVectorObject<double>;

ObjectVectorObject::ObjectVectorObject(VTable* vtable, ZvmObject* delegate, TypedVectorClass* vectorClass)
    : ListVectorObject<AtomList>(vtable, delegate, vectorClass) {}

ObjectVectorObject::~ObjectVectorObject() { m_list.destroy(); }

bool ObjectVectorObject::gcTrace(zvm::GC* gc, size_t cursor) {
    VectorBaseObject::gcTrace(gc, cursor);
    m_list.gcTrace(gc);
    return false;
}

Atom ObjectVectorObject::getElement(uint32_t index) {
    if (index >= m_list.length()) throwIndexError(index);
    return m_list.get(index);
}

Atom ObjectVectorObject::coerceElement(Atom value) {
    Traits* element = vectorClass() != nullptr ? vectorClass()->elementTraits() : nullptr;
    return element != nullptr ? toplevel()->coerce(value, element) : value;
}

Atom ObjectVectorObject::removeElement(uint32_t index) { return m_list.removeAt(index); }

void ObjectVectorObject::insertConverted(int32_t index, Atom value) { insertAtPosition(index, coerceElement(value)); }

void ObjectVectorObject::storeConverted(uint32_t index, Atom value) {
    Atom converted = coerceElement(value);
    uint32_t length = m_list.length();
    if (index == kAppend) index = length;
    if (index > length || (index == length && isFixed())) throwIndexError(index);
    m_list.set(index, converted);
}
