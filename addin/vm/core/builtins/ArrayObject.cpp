#include "vm/core/builtins/ArrayObject.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "vm/core/ZvmCore.h"

namespace {
constexpr int32_t kArrayIndexNotInteger = 1005;
constexpr int32_t kReadSealed = 1069;
// A dense part up to this long may have any number of holes.
constexpr uint64_t kSmallDense = 32;

// The fill rule a dense part of n entries must keep with `used` elements and `slack` spare.
bool fits(uint64_t n, uint64_t used, uint64_t slack) { return n <= kSmallDense || n <= 4 * used + slack; }

uint32_t clampRelative(int32_t index, uint32_t length) {
    if (index < 0) return static_cast<uint32_t>(std::max<int64_t>(0, int64_t{index} + length));
    return std::min(static_cast<uint32_t>(index), length);
}
}  // namespace

ArrayObject::ArrayObject(VTable* vtable, ZvmObject* delegate, uint32_t capacity, bool isSimple)
    : ZvmObject(vtable, delegate), m_denseArray(zvm::GC::GetGC(this), capacity), m_isSimple(isSimple) {
    if (!isDynamic()) {
        m_denseStart = kNoStorage;
        m_isSimple = false;
    }
}

ArrayObject::~ArrayObject() {
    m_denseArray.destroy();
    m_denseUsed = 0;
    m_length = 0;
}

bool ArrayObject::gcTrace(zvm::GC* gc, size_t cursor) {
    ZvmObject::gcTrace(gc, cursor);
    m_denseArray.gcTrace(gc);
    return false;
}

ArrayObject::Shape ArrayObject::shapeForTesting() const {
    return {m_denseStart, m_denseArray.length(), m_denseUsed, m_length, m_simpleLength, m_isSimple};
}

bool ArrayObject::indexName(Atom name, uint32_t* index) {
    if (atomKind(name) == kIntegerType) {
        int64_t v = atomToInt(name);
        if (v < 0 || v > 0xFFFFFFFFll) return false;
        *index = static_cast<uint32_t>(v);
        return true;
    }
    if (atomKind(name) == kStringType && !atomIsNull(name))
        return static_cast<String*>(atomPtr(name))->parseIndex(*index);
    return false;
}

void ArrayObject::clearSimple() {
    m_isSimple = false;
    m_simpleLength = 0;
}

void ArrayObject::emptyDense() {
    m_denseArray.clear();
    m_denseStart = 0;
    m_denseUsed = 0;
}

void ArrayObject::recountDenseUsed() {
    uint32_t n = m_denseArray.length();
    uint32_t used = 0;
    for (uint32_t k = 0; k < n; ++k) used += m_denseArray.get(k) != kEmptyAtom ? 1 : 0;
    m_denseUsed = used;
}

void ArrayObject::insertHoles(uint32_t at, uint32_t count) {
    if (count > 0) m_denseArray.insertValues(at, nullptr, count);
}

void ArrayObject::storeInTable(uint32_t index, Atom value) {
    // Straight to the table: the base's uint path would come back here through setAtomProperty.
    if (index < kMaxIntKey) return ZvmObject::setUintProperty(index, value);
    ZvmObject::setAtomProperty(core()->internUint32(index)->toAtom(), value);
}

void ArrayObject::convertToSparse() {
    if (m_denseStart < 0) return;
    uint32_t start = static_cast<uint32_t>(m_denseStart);
    uint32_t n = m_denseArray.length();
    for (uint32_t k = 0; k < n; ++k) {
        Atom v = m_denseArray.get(k);
        if (v != kEmptyAtom) storeInTable(start + k, v);
    }
    m_denseArray.clear();
    m_denseStart = kSparse;
    m_denseUsed = 0;
    clearSimple();
}

uint32_t ArrayObject::getLengthProperty() {
    if (traits() == core()->builtinTraits(kBuiltinArray)) return getLength();
    return ZvmObject::getLengthProperty();
}

void ArrayObject::setLengthProperty(uint32_t n) {
    if (traits() == core()->builtinTraits(kBuiltinArray)) return setLength(n);
    ZvmObject::setLengthProperty(n);
}

bool ArrayObject::getAtomPropertyFromTable(Atom name, Atom* value) {
    uint32_t index = 0;
    if (indexName(name, &index)) {
        if (inDense(index)) {
            Atom v = m_denseArray.get(index - static_cast<uint32_t>(m_denseStart));
            if (v != kEmptyAtom) {
                *value = v;
                return true;
            }
        }
    } else if (m_denseStart != kNoStorage && atomKind(name) == kStringType && !atomIsNull(name) &&
               static_cast<String*>(atomPtr(name))->equalsLatin1("length")) {
        // An object whose prototype is an array reads that array's length.
        *value = ZvmCore::uintToAtom(m_length);
        return true;
    }
    return ZvmObject::getAtomPropertyFromTable(name, value);
}

Atom ArrayObject::getAtomProperty(Atom name) {
    uint32_t index = 0;
    if (indexName(name, &index) && inDense(index)) {
        Atom v = m_denseArray.get(index - static_cast<uint32_t>(m_denseStart));
        if (v != kEmptyAtom) return v;
    }
    return ZvmObject::getAtomProperty(name);
}

void ArrayObject::setAtomProperty(Atom name, Atom value) {
    if (m_denseStart != kNoStorage) {
        uint32_t index = 0;
        if (indexName(name, &index)) return setUintProperty(index, value);
        if (atomKind(name) == kStringType && !atomIsNull(name) &&
            static_cast<String*>(atomPtr(name))->equalsLatin1("length")) {
            return setLength(static_cast<uint32_t>(core()->integer(value)));
        }
    }
    ZvmObject::setAtomProperty(name, value);
}

bool ArrayObject::deleteAtomProperty(Atom name) {
    uint32_t index = 0;
    if (indexName(name, &index) && inDense(index)) return delUintProperty(index);
    return ZvmObject::deleteAtomProperty(name);
}

bool ArrayObject::hasAtomProperty(Atom name) {
    uint32_t index = 0;
    if (indexName(name, &index) && inDense(index)) return hasUintProperty(index);
    return ZvmObject::hasAtomProperty(name);
}

bool ArrayObject::getAtomPropertyIsEnumerable(Atom name) {
    uint32_t index = 0;
    if (indexName(name, &index)) return hasUintProperty(index);
    return ZvmObject::getAtomPropertyIsEnumerable(name);
}

void ArrayObject::setAtomPropertyIsEnumerable(Atom name, bool enumerable) {
    uint32_t index = 0;
    // Dense elements stay enumerable.
    if (indexName(name, &index) && inDense(index)) return;
    ZvmObject::setAtomPropertyIsEnumerable(name, enumerable);
}

Atom ArrayObject::getUintProperty(uint32_t index) {
    Atom v = kEmptyAtom;
    if (m_denseStart >= 0 && index >= static_cast<uint32_t>(m_denseStart) &&
        m_denseArray.getWithin(index - static_cast<uint32_t>(m_denseStart), &v) && v != kEmptyAtom) {
        return v;
    }
    return ZvmObject::getUintProperty(index);
}

void ArrayObject::setUintProperty(uint32_t index, Atom value) {
    // A store inside the dense part, with the list's one check.
    Atom old = kEmptyAtom;
    if (m_denseStart >= 0 && index >= static_cast<uint32_t>(m_denseStart) &&
        m_denseArray.replaceWithin(index - static_cast<uint32_t>(m_denseStart), value, &old)) {
        if (old == kEmptyAtom) ++m_denseUsed;
        return;
    }
    if (index < 0x80000000u && m_denseStart >= 0) {
        if (index >= m_length) m_length = index + 1;
        uint32_t start = static_cast<uint32_t>(m_denseStart);
        uint32_t n = m_denseArray.length();
        if (n == 0) {
            m_denseStart = static_cast<int32_t>(index);
            m_denseUsed = 1;
            m_denseArray.add(value);
            if (index != 0) {
                clearSimple();
            } else if (m_isSimple) {
                m_simpleLength = 1;
            }
            return;
        }
        if (index == start + n) {
            ++m_denseUsed;
            m_denseArray.add(value);
            if (m_isSimple) m_simpleLength = index - start + 1;
            return;
        }
        if (index < start) {
            uint64_t grown = uint64_t{start} + n - index;
            if (fits(grown, m_denseUsed, 8)) {
                m_denseArray.ensureCapacity(static_cast<uint32_t>(grown));
                uint32_t m = std::min(start, m_denseArray.capacity() - n);
                insertHoles(0, m);
                m_denseStart -= static_cast<int32_t>(m);
                ++m_denseUsed;
                m_denseArray.set(index - static_cast<uint32_t>(m_denseStart), value);
                // Holes may sit before the old start now.
                clearSimple();
                return;
            }
            convertToSparse();
            return storeInTable(index, value);
        }
        clearSimple();
        uint64_t grown = uint64_t{index} - start + 1;
        if (fits(grown, m_denseUsed, 8)) {
            insertHoles(n, static_cast<uint32_t>(grown) - n - 1);
            ++m_denseUsed;
            m_denseArray.add(value);
            return;
        }
        convertToSparse();
        return storeInTable(index, value);
    }
    if (m_denseStart == kNoStorage) throwWriteSealedError(ZvmCore::uintToAtom(index));
    if (index != 0xFFFFFFFFu && index >= m_length) m_length = index + 1;
    if (m_denseStart >= 0) convertToSparse();
    storeInTable(index, value);
}

bool ArrayObject::delUintProperty(uint32_t index) {
    if (!inDense(index)) return ZvmObject::delUintProperty(index);
    uint32_t d = index - static_cast<uint32_t>(m_denseStart);
    if (m_denseArray.get(d) != kEmptyAtom) {
        m_denseArray.set(d, kEmptyAtom);
        --m_denseUsed;
        clearSimple();
        if (m_denseUsed == 0) emptyDense();
    }
    uint32_t n = m_denseArray.length();
    if (n > kSmallDense && n > 4 * uint64_t{m_denseUsed} + 4) convertToSparse();
    return true;
}

bool ArrayObject::hasUintProperty(uint32_t index) {
    if (inDense(index)) return m_denseArray.get(index - static_cast<uint32_t>(m_denseStart)) != kEmptyAtom;
    return ZvmObject::hasUintProperty(index);
}

Atom ArrayObject::nextName(int32_t index) {
    uint32_t n = m_denseArray.length();
    if (index > 0 && static_cast<uint32_t>(index) <= n)
        return ZvmCore::uintToAtom(static_cast<uint32_t>(m_denseStart) + index - 1);
    return ZvmObject::nextName(index - static_cast<int32_t>(n));
}

Atom ArrayObject::nextValue(int32_t index) {
    uint32_t n = m_denseArray.length();
    if (index > 0 && static_cast<uint32_t>(index) <= n) return m_denseArray.get(static_cast<uint32_t>(index) - 1);
    return ZvmObject::nextValue(index - static_cast<int32_t>(n));
}

int32_t ArrayObject::nextNameIndex(int32_t index) {
    uint32_t n = m_denseArray.length();
    for (uint32_t k = static_cast<uint32_t>(std::max(index, 0)); k < n; ++k) {
        if (m_denseArray.get(k) != kEmptyAtom) return static_cast<int32_t>(k + 1);
    }
    int32_t next = ZvmObject::nextNameIndex(std::max(0, index - static_cast<int32_t>(n)));
    return next == 0 ? 0 : next + static_cast<int32_t>(n);
}

void ArrayObject::setLength(uint32_t n) {
    if (m_denseStart < kSparse) return;
    uint32_t old = getLength();
    m_length = n;
    if (m_denseStart >= 0) {
        uint32_t start = static_cast<uint32_t>(m_denseStart);
        uint32_t listLength = m_denseArray.length();
        if (old == 0 && listLength == 0) return;
        if (n < old) {
            if (n > start) {
                if (n - start < listLength) {
                    m_denseArray.resize(n - start);
                    recountDenseUsed();
                    if (m_denseUsed == 0) emptyDense();
                }
                if (m_isSimple) m_simpleLength = n;
            } else {
                emptyDense();
                m_simpleLength = 0;
            }
        } else if (n > old) {
            clearSimple();
            uint64_t g = uint64_t{n} - start;
            if (g > kSmallDense && g > 4 * uint64_t{m_denseUsed} + 4) {
                convertToSparse();
            } else if (g > listLength) {
                insertHoles(listLength, static_cast<uint32_t>(g) - listLength);
            }
        }
        return;
    }
    if (n >= old) return;
    // Sparse: drop every index at or above the new length, keys gathered before any removal.
    AtomList doomed(zvm::GC::GetGC(this));
    for (int32_t k = ZvmObject::nextNameIndex(0); k != 0; k = ZvmObject::nextNameIndex(k)) {
        uint32_t index = 0;
        Atom key = ZvmObject::nextName(k);
        if (indexName(key, &index) && index >= n && index != 0xFFFFFFFFu) doomed.add(key);
    }
    for (uint32_t k = 0; k < doomed.length(); ++k) ZvmObject::deleteAtomProperty(doomed.get(k));
    doomed.destroy();
}

namespace {
bool exactUint32(double d, uint32_t* index) {
    if (!(d >= 0 && d <= 4294967295.0) || d != std::floor(d)) return false;
    *index = static_cast<uint32_t>(d);
    return true;
}
}  // namespace

Atom ArrayObject::getIntProperty(int32_t index) {
    if (index >= 0) return getUintProperty(static_cast<uint32_t>(index));
    return getAtomProperty(core()->newIntString(index)->toAtom());
}

void ArrayObject::setIntProperty(int32_t index, Atom value) {
    if (index >= 0) return setUintProperty(static_cast<uint32_t>(index), value);
    setAtomProperty(core()->newIntString(index)->toAtom(), value);
}

Atom ArrayObject::getDoubleProperty(double index) {
    uint32_t i = 0;
    if (exactUint32(index, &i)) return getUintProperty(i);
    return getAtomProperty(core()->string(core()->doubleToAtom(index))->toAtom());
}

void ArrayObject::setDoubleProperty(double index, Atom value) {
    uint32_t i = 0;
    if (exactUint32(index, &i)) return setUintProperty(i, value);
    setAtomProperty(core()->string(core()->doubleToAtom(index))->toAtom(), value);
}

uint32_t ArrayObject::push(const Atom* values, int32_t count) {
    if (count <= 0) return getLength();
    if (m_denseStart >= 0) {
        if (m_denseArray.length() == 0) m_denseStart = 0;
        uint32_t start = static_cast<uint32_t>(m_denseStart);
        if (uint64_t{start} + m_denseArray.length() != m_length) {
            clearSimple();
            uint64_t n = uint64_t{m_length} + static_cast<uint32_t>(count) - start;
            if (n > kMaxIndex ||
                (n > kSmallDense && n > 4 * (uint64_t{m_denseUsed} + static_cast<uint32_t>(count)) + 4)) {
                convertToSparse();
                for (int32_t k = 0; k < count; ++k) setUintProperty(getLength(), values[k]);
                return getLength();
            }
            insertHoles(m_denseArray.length(), m_length - start - m_denseArray.length());
        }
        for (int32_t k = 0; k < count; ++k) m_denseArray.add(values[k]);
        m_denseUsed += static_cast<uint32_t>(count);
        m_length += static_cast<uint32_t>(count);
        if (m_isSimple) m_simpleLength += static_cast<uint32_t>(count);
        return getLength();
    }
    for (int32_t k = 0; k < count; ++k) setUintProperty(getLength(), values[k]);
    return getLength();
}

Atom ArrayObject::pop() {
    if (m_length == 0) return kUndefinedAtom;
    if (m_denseStart == kSparse) {
        Atom v = getUintProperty(m_length - 1);
        setLength(m_length - 1);
        return v;
    }
    Atom result = kUndefinedAtom;
    uint32_t n = m_denseArray.length();
    if (m_denseStart >= 0 && n > 0 && uint64_t{static_cast<uint32_t>(m_denseStart)} + n == m_length) {
        Atom v = m_denseArray.removeLast();
        if (v != kEmptyAtom) {
            result = v;
            --m_denseUsed;
        }
        if (m_denseArray.length() == 0) m_denseStart = 0;
    } else if (m_denseStart == kNoStorage) {
        result = getUintProperty(m_length - 1);
    }
    --m_length;
    if (m_simpleLength != 0) --m_simpleLength;
    return result;
}

uint32_t ArrayObject::unshift(const Atom* values, int32_t count) {
    if (count <= 0) return getLength();
    if (m_denseStart > 0) {
        uint64_t n =
            uint64_t{static_cast<uint32_t>(count)} + m_denseArray.length() + static_cast<uint32_t>(m_denseStart);
        if (n > kSmallDense && n > 4 * uint64_t{m_denseUsed} + 4 * uint64_t{static_cast<uint32_t>(count)} + 4) {
            convertToSparse();
        } else {
            insertHoles(0, static_cast<uint32_t>(m_denseStart));
            m_denseStart = 0;
            clearSimple();
        }
    }
    if (m_denseStart >= 0 && uint64_t{m_length} + static_cast<uint32_t>(count) <= uint64_t{kMaxIndex} + 1) {
        m_denseArray.insertValues(0, values, static_cast<uint32_t>(count));
        m_denseUsed += static_cast<uint32_t>(count);
        m_length += static_cast<uint32_t>(count);
        if (m_isSimple) m_simpleLength += static_cast<uint32_t>(count);
        return getLength();
    }
    uint32_t n = getLength();
    for (uint32_t i = n; i > 0; --i) {
        uint32_t from = i - 1;
        uint64_t to = uint64_t{from} + static_cast<uint32_t>(count);
        if (hasUintProperty(from)) {
            if (to <= 0xFFFFFFFFu) setUintProperty(static_cast<uint32_t>(to), getUintProperty(from));
        } else if (to <= 0xFFFFFFFFu) {
            delUintProperty(static_cast<uint32_t>(to));
        }
    }
    for (int32_t k = 0; k < count; ++k) setUintProperty(static_cast<uint32_t>(k), values[k]);
    setLength(static_cast<uint32_t>(std::min<uint64_t>(uint64_t{n} + static_cast<uint32_t>(count), 0xFFFFFFFFu)));
    return getLength();
}

bool ArrayObject::tryShift(Atom* out) {
    if (m_denseStart < 0 || m_length == 0 || m_length != getLengthProperty()) return false;
    if (m_denseStart > 0) {
        --m_denseStart;
        *out = kUndefinedAtom;
    } else if (m_denseArray.length() == 0) {
        *out = kUndefinedAtom;
    } else {
        Atom v = m_denseArray.removeAt(0);
        if (v == kEmptyAtom) {
            *out = kUndefinedAtom;
        } else {
            *out = v;
            --m_denseUsed;
        }
        if (m_simpleLength != 0) --m_simpleLength;
        if (m_denseArray.length() == 0) m_denseStart = 0;
    }
    --m_length;
    return true;
}

bool ArrayObject::tryReverse() {
    if (m_denseStart < 0) return false;
    uint32_t n = m_denseArray.length();
    if (n == 0) return m_length == 0;
    if (uint64_t{static_cast<uint32_t>(m_denseStart)} + n != m_length) return false;
    m_denseArray.reverse();
    m_denseStart = 0;
    return true;
}

bool ArrayObject::tryConcat(ArrayObject* other) {
    if (m_denseStart < 0 || other->m_denseStart < 0) return false;
    if (m_length != getLengthProperty() || other->m_length != other->getLengthProperty()) return false;
    uint64_t t = uint64_t{m_length} + other->m_length;
    if (t > uint64_t{kMaxIndex} + 1 ||
        (t > kSmallDense && t > 4 * uint64_t{m_denseUsed} + 4 * uint64_t{other->m_denseUsed} + 4)) {
        convertToSparse();
        return false;
    }
    if (!other->m_isSimple) clearSimple();
    uint32_t n = m_denseArray.length();
    if (n == 0) m_denseStart = 0;
    uint32_t holes = m_length - static_cast<uint32_t>(m_denseStart) - n;
    if (other->m_denseArray.length() > 0) holes += static_cast<uint32_t>(other->m_denseStart);
    if (holes > 0) clearSimple();
    insertHoles(n, holes);
    uint32_t otherLength = other->m_denseArray.length();
    for (uint32_t k = 0; k < otherLength; ++k) m_denseArray.add(other->m_denseArray.get(k));
    m_denseUsed += other->m_denseUsed;
    m_length = static_cast<uint32_t>(t);
    if (m_isSimple) m_simpleLength += otherLength;
    return true;
}

bool ArrayObject::tryUnshiftArray(ArrayObject* args) {
    if (m_denseStart < 0 || args->m_denseStart < 0) return false;
    if (m_length != getLengthProperty() || args->m_length != args->getLengthProperty()) return false;
    uint32_t a = args->m_length;
    if (a == 0) return true;
    if (uint64_t{m_length} + a > uint64_t{kMaxIndex} + 1) return false;
    uint32_t argsList = args->m_denseArray.length();
    uint32_t thisList = m_denseArray.length();
    if (argsList == 0) {
        // Only holes come in front: the list just moves up.
        if (thisList == 0) {
            m_denseStart = 0;
        } else if (uint64_t{static_cast<uint32_t>(m_denseStart)} + a >= 0x80000000u) {
            convertToSparse();
            return false;
        } else {
            m_denseStart += static_cast<int32_t>(a);
        }
        clearSimple();
        m_length += a;
        return true;
    }
    uint32_t argsStart = static_cast<uint32_t>(args->m_denseStart);
    // Holes between the end of args' list and the start of this one.
    uint64_t e = thisList == 0 ? 0 : uint64_t{static_cast<uint32_t>(m_denseStart)} + a - argsStart - argsList;
    uint64_t total = uint64_t{thisList} + e + argsList;
    if (total > kSmallDense && total > 4 * uint64_t{m_denseUsed} + 4 * uint64_t{args->m_denseUsed} + 4) {
        convertToSparse();
        return false;
    }
    insertHoles(0, static_cast<uint32_t>(e));
    m_denseArray.spliceFrom(0, argsList, 0, args->m_denseArray, 0);
    m_denseStart = static_cast<int32_t>(argsStart);
    m_denseUsed += args->m_denseUsed;
    m_length += a;
    if (argsStart != 0 || e > 0 || !args->m_isSimple) clearSimple();
    if (m_isSimple) m_simpleLength += a;
    return true;
}

void ArrayObject::insertAt(int32_t index, Atom value) {
    uint32_t i = clampRelative(index, m_length);
    if (m_denseStart >= 0 && m_length < 0xFFFFFFFFu && i >= static_cast<uint32_t>(m_denseStart) &&
        i <= static_cast<uint32_t>(m_denseStart) + m_denseArray.length()) {
        m_denseArray.insert(i - static_cast<uint32_t>(m_denseStart), value);
        ++m_denseUsed;
        ++m_length;
        if (m_isSimple) ++m_simpleLength;
        return;
    }
    uint32_t n = m_length;
    for (uint32_t k = n; k > i; --k) setUintProperty(k, getUintProperty(k - 1));
    setUintProperty(i, value);
    setLengthProperty(n + 1);
}

Atom ArrayObject::removeAt(int32_t index) {
    if (m_length == 0) return kUndefinedAtom;
    uint32_t i = clampRelative(index, m_length);
    if (inDense(i)) {
        Atom v = m_denseArray.removeAt(i - static_cast<uint32_t>(m_denseStart));
        if (v != kEmptyAtom) --m_denseUsed;
        --m_length;
        if (m_simpleLength != 0) --m_simpleLength;
        if (m_denseArray.length() == 0) m_denseStart = 0;
        return v == kEmptyAtom ? kUndefinedAtom : v;
    }
    if (i >= m_length) return kUndefinedAtom;
    uint32_t n = m_length;
    Atom result = getUintProperty(i);
    for (uint32_t k = i + 1; k < n; ++k) setUintProperty(k - 1, getUintProperty(k));
    delUintProperty(n - 1);
    setLengthProperty(n - 1);
    return result;
}

ArrayObject* ArrayObject::spliceFast(uint32_t start, uint32_t insertCount, uint32_t deleteCount, ArrayObject* args,
                                     uint32_t argsOffset) {
    if (m_denseStart < 0 || args == nullptr || args->m_denseStart != 0) return nullptr;
    uint32_t first = static_cast<uint32_t>(m_denseStart);
    uint32_t n = m_denseArray.length();
    if (start < first || uint64_t{start} + deleteCount > uint64_t{first} + n) return nullptr;
    uint32_t argsList = args->m_denseArray.length();
    uint32_t k = argsOffset >= argsList ? 0 : std::min(argsList - argsOffset, insertCount);
    // Inserted values must all be present, else the fast path would lose the holes' length.
    if (k != insertCount || uint64_t{m_length} + k - deleteCount > uint64_t{kMaxIndex} + 1) return nullptr;
    auto* cls = toplevel()->getBuiltinClass(Toplevel::kArrayClassIndex);
    ArrayObject* removed = ArrayClass::newArray(cls, deleteCount);
    uint32_t d = start - first;
    if (n == 0) {
        // An empty list: the range is empty too, and the list restarts at start.
        d = 0;
        m_denseStart = static_cast<int32_t>(start);
    }
    for (uint32_t j = 0; j < deleteCount; ++j) removed->m_denseArray.add(m_denseArray.get(d + j));
    removed->recountDenseUsed();
    removed->m_length = deleteCount;
    removed->m_isSimple = m_isSimple && removed->m_denseUsed == deleteCount;
    removed->m_simpleLength = removed->m_isSimple ? deleteCount : 0;
    m_denseArray.spliceFrom(d, k, deleteCount, args->m_denseArray, argsOffset);
    recountDenseUsed();
    m_length = m_length + k - deleteCount;
    if (m_isSimple) m_simpleLength = m_simpleLength + k - deleteCount;
    if (m_denseArray.length() == 0) m_denseStart = 0;
    if (!args->m_isSimple) clearSimple();
    return removed;
}

// ---- SealedArrayObject.

SealedArrayObject::SealedArrayObject(VTable* vtable, ZvmObject* delegate) : ArrayObject(vtable, delegate, 0, false) {
    m_denseStart = 0;
}

Atom SealedArrayObject::lookUpInPrototypes(Atom key) {
    Atom value = kUndefinedAtom;
    ZvmObject* delegate = getDelegate();
    return delegate != nullptr && delegate->findInChain(normalizeKey(key), &value) ? value : kUndefinedAtom;
}

Atom SealedArrayObject::getAtomProperty(Atom name) {
    uint32_t index = 0;
    if (indexName(name, &index)) return getUintProperty(index);
    return lookUpInPrototypes(name);
}

Atom SealedArrayObject::getUintProperty(uint32_t index) {
    return lookUpInPrototypes(core()->internUint32(index)->toAtom());
}

void SealedArrayObject::setAtomProperty(Atom name, Atom) { throwWriteSealedError(name); }
void SealedArrayObject::setUintProperty(uint32_t index, Atom) { throwWriteSealedError(ZvmCore::uintToAtom(index)); }
void SealedArrayObject::setAtomPropertyIsEnumerable(Atom name, bool) { throwWriteSealedError(name); }

ArrayObject* SealedArrayObject::spliceFast(uint32_t start, uint32_t insertCount, uint32_t deleteCount,
                                           ArrayObject* args, uint32_t argsOffset) {
    if (deleteCount != 0) {
        toplevel()->throwReferenceErrorForName(kReadSealed, core()->internUint32(start), traits());
    }
    return ArrayObject::spliceFast(start, insertCount, deleteCount, args, argsOffset);
}

// ---- ArrayClass.

ArrayClass::ArrayClass(VTable* cvtable) : ClassClosure(cvtable, &ArrayClass::createInstanceProc) {
    ClassClosure* objectClass = toplevel()->objectClass();
    ZvmObject* objectPrototype = objectClass != nullptr ? objectClass->prototypePtr() : nullptr;
    VTable* iv = ivtable();
    void* memory = allocateFor(core()->gc(), sizeof(ArrayObject), iv->traits());
    setPrototype(::new (memory) ArrayObject(iv, objectPrototype, 0, false));
}

ClassClosure* ArrayClass::create(VTable* cvtable) { return ClassClosure::createNative<ArrayClass>(cvtable); }

namespace {
ArrayObject* newArrayOf(ClassClosure* cls, uint32_t capacity) {
    VTable* iv = cls->ivtable();
    void* memory = ClassClosure::allocateFor(cls->core()->gc(), sizeof(ArrayObject), iv->traits());
    return ::new (memory) ArrayObject(iv, cls->prototypePtr(), capacity);
}
}  // namespace

ZvmObject* ArrayClass::createInstanceProc(ClassClosure* cls) { return newArrayOf(cls, 0); }
ZvmObject* ArrayClass::createExactInstanceProc(ClassClosure* cls) { return newArrayOf(cls, 0); }
ZvmObject* ArrayClass::createSealedSubclassInstanceProc(ClassClosure* cls) {
    VTable* iv = cls->ivtable();
    void* memory = ClassClosure::allocateFor(cls->core()->gc(), sizeof(SealedArrayObject), iv->traits());
    return ::new (memory) SealedArrayObject(iv, cls->prototypePtr());
}

ArrayObject* ArrayClass::newArray(ClassClosure* arrayClass, uint32_t capacity) {
    return newArrayOf(arrayClass, capacity);
}

ArrayObject* ArrayClass::newArrayFromAtoms(ClassClosure* arrayClass, const Atom* values, uint32_t count) {
    ArrayObject* array = newArrayOf(arrayClass, count);
    if (count > 0) array->push(values, static_cast<int32_t>(count));
    return array;
}

Atom ArrayClass::initNative(MethodBinding*, int32_t argc, Atom* argv) {
    ZvmObject* self = static_cast<ZvmObject*>(atomPtr(argv[0]));
    ArrayObject* array = self->asArrayObject();
    if (array == nullptr) return kUndefinedAtom;
    if (argc == 1 && (atomKind(argv[1]) == kIntegerType || atomKind(argv[1]) == kDoubleType)) {
        ZvmCore* c = array->core();
        double n = c->number(argv[1]);
        uint32_t length = ZvmCore::doubleToUint32(n);
        if (static_cast<double>(length) != n)
            array->toplevel()->throwRangeErrorArg(kArrayIndexNotInteger, c->string(argv[1]));
        array->setLength(length);
        return kUndefinedAtom;
    }
    if (argc > 0) array->push(argv + 1, argc);
    return kUndefinedAtom;
}

ArrayObject::CompiledDense ArrayObject::compiledDense() {
    // The fields' places do not depend on the object.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    return CompiledDense{static_cast<int32_t>(offsetof(ArrayObject, m_denseArray)),
                         static_cast<int32_t>(offsetof(ArrayObject, m_denseStart)),
                         static_cast<int32_t>(offsetof(ArrayObject, m_denseUsed)),
                         static_cast<int32_t>(offsetof(ArrayObject, m_length)),
                         static_cast<int32_t>(offsetof(ArrayObject, m_simpleLength)),
                         static_cast<int32_t>(offsetof(ArrayObject, m_isSimple))};
#pragma GCC diagnostic pop
}
