#include "vm/core/builtins/ArraySort.h"

#include <cmath>

#include "vm/core/CompatFlags.h"
#include "vm/core/Multiname.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "vm/core/TraitsBindings.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/ZvmObject.h"
#include "vm/core/builtins/ArrayObject.h"

namespace {
constexpr int32_t kCheckTypeFailed = 1034;
// Content switches: ints compared by value, and a compare function's result read as a Number.
constexpr int32_t kSignedIntCompareBit = 6;
constexpr int32_t kScriptResultAsNumberBit = 8;
constexpr uint32_t kMaxSortLength = 1u << 28;
// The smaller partition is always taken first, so 32 pending ranges cover 2^32 elements.
constexpr int kStackDepth = 33;

bool isObject(Atom a) { return atomKind(a) == kObjectType && !atomIsNull(a); }
bool isNumberAtom(Atom a) { return atomKind(a) == kIntegerType || atomKind(a) == kDoubleType; }
int32_t sign(double d) { return d > 0 ? 1 : (d < 0 ? -1 : 0); }
}  // namespace

ArraySort::ArraySort(Toplevel* toplevel, ZvmObject* target, int32_t options, Compare compare, Atom scriptCompare,
                     const FieldName* fields, uint32_t fieldCount)
    : m_toplevel(toplevel), m_core(toplevel->core()), m_target(target), m_options(options), m_compare(compare),
      m_signedIntCompare(toplevel->core()->currentBugCompatibility().has(kSignedIntCompareBit)),
      m_scriptResultAsNumber(toplevel->core()->currentBugCompatibility().has(kScriptResultAsNumberBit)),
      m_scriptCompare(scriptCompare), m_fields(fields), m_fieldCount(fieldCount), m_atoms(toplevel->core()->gc()),
      m_fieldAtoms(toplevel->core()->gc()) {
    m_descending = compare != Compare::Field && (options & DESCENDING) != 0;
}

int32_t ArraySort::compare(uint32_t i, uint32_t j) {
    return m_descending ? compareWith(m_compare, j, i) : compareWith(m_compare, i, j);
}

int32_t ArraySort::compareWith(Compare how, uint32_t i, uint32_t j) {
    Atom a = m_atoms.get(m_index[i]);
    Atom b = m_atoms.get(m_index[j]);
    switch (how) {
    case Compare::String: return compareStrings(a, b, false);
    case Compare::CaseInsensitiveString: return compareStrings(a, b, true);
    case Compare::Numeric:
        if (atomKind(a) == kIntegerType && atomKind(b) == kIntegerType) {
            if (m_signedIntCompare) return atomToInt(a) < atomToInt(b) ? -1 : (atomToInt(a) > atomToInt(b) ? 1 : 0);
            // Older content: the difference of the atom words, cut to 32 bits.
            return static_cast<int32_t>(static_cast<uint32_t>(a - b));
        }
        return compareNumbers(a, b);
    case Compare::Script: {
        Atom argv[3] = {m_target->toAtom(), a, b};
        Atom result = static_cast<ZvmObject*>(atomPtr(m_scriptCompare))->call(2, argv);
        if (atomKind(result) == kIntegerType) return sign(static_cast<double>(atomToInt(result)));
        // Under the compatibility bit a fraction keeps its sign; otherwise it is cut off first.
        double d = m_core->number(result);
        if (!m_scriptResultAsNumber) d = std::trunc(d);
        return std::isnan(d) ? 0 : sign(d);
    }
    case Compare::Field: return compareFields(i, j);
    }
    return 0;
}

int32_t ArraySort::compareStrings(Atom a, Atom b, bool lower) {
    String* s = m_core->string(a);
    String* t = m_core->string(b);
    if (lower) {
        s = s->toLowerCase();
        t = t->toLowerCase();
    }
    int32_t n = std::min(s->length(), t->length());
    for (int32_t k = 0; k < n; ++k) {
        int32_t d = static_cast<int32_t>(s->charAt(k)) - static_cast<int32_t>(t->charAt(k));
        if (d != 0) return d;
    }
    return s->length() - t->length();
}

int32_t ArraySort::compareNumbers(Atom a, Atom b) {
    double x = m_core->number(a);
    double y = m_core->number(b);
    double d = x - y;
    if (!std::isnan(d)) return sign(d);
    // NaN sorts after every number.
    if (std::isnan(y)) return std::isnan(x) ? 0 : -1;
    return 1;
}

int32_t ArraySort::compareFields(uint32_t i, uint32_t j) {
    Atom a = m_atoms.get(m_index[i]);
    Atom b = m_atoms.get(m_index[j]);
    bool ao = isObject(a), bo = isObject(b);
    if (!ao || !bo) {
        int32_t r = ao ? -1 : (bo ? 1 : 0);
        return (m_options & DESCENDING) != 0 ? -r : r;
    }
    for (uint32_t f = 0; f < m_fieldCount; ++f) {
        String* name = m_fields[f].name;
        int32_t options = m_fields[f].options;
        Atom x = m_toplevel->getPublicProperty(a, name);
        Atom y = m_toplevel->getPublicProperty(b, name);
        int32_t r = 0;
        if (x == kUndefinedAtom || y == kUndefinedAtom) {
            if (x != kUndefinedAtom) {
                r = -1;
            } else if (y != kUndefinedAtom) {
                r = 1;
            } else {
                auto has = [&](Atom o) {
                    auto* obj = static_cast<ZvmObject*>(atomPtr(o));
                    Multiname mn = m_toplevel->publicName(name);
                    return TraitsBindings::bindingKind(m_toplevel->getBinding(obj->traits(), &mn)) !=
                               Traits::kBindNone ||
                           obj->hasAtomProperty(name->toAtom());
                };
                bool hx = has(a), hy = has(b);
                if (hx == hy) continue;
                return hx ? -1 : 1;
            }
        } else if ((options & NUMERIC) != 0) {
            r = compareNumbers(x, y);
        } else {
            r = compareStrings(x, y, (options & CASEINSENSITIVE) != 0);
        }
        if (r != 0) return (options & DESCENDING) != 0 ? -r : r;
    }
    return 0;
}

void ArraySort::swap(uint32_t a, uint32_t b) {
    uint32_t t = m_index[a];
    m_index[a] = m_index[b];
    m_index[b] = t;
}

void ArraySort::quicksort(uint32_t lo, uint32_t hi) {
    uint32_t stack[kStackDepth][2];
    int depth = 0;
    for (;;) {
        uint32_t size = hi - lo + 1;
        bool next = false;
        if (size == 3) {
            if (compare(lo, lo + 1) > 0) swap(lo, lo + 1);
            if (compare(lo + 1, lo + 2) > 0) {
                swap(lo + 1, lo + 2);
                if (compare(lo, lo + 1) > 0) swap(lo, lo + 1);
            }
        } else if (size == 2) {
            if (compare(lo, lo + 1) > 0) swap(lo, lo + 1);
        } else if (size >= 4) {
            swap(lo + size / 2, lo);
            uint32_t left = lo, right = hi + 1;
            for (;;) {
                do {
                    ++left;
                } while (left <= hi && compare(left, lo) <= 0);
                do {
                    --right;
                } while (right > lo && compare(right, lo) >= 0);
                if (right < left) break;
                swap(left, right);
            }
            swap(lo, right);
            uint32_t llo = lo, lhi = right - 1;  // valid when lo + 1 < right
            uint32_t rlo = left, rhi = hi;       // valid when left < hi
            bool hasLeft = lo + 1 < right, hasRight = left < hi;
            if (lhi - llo < rhi - rlo) {
                if (hasRight && depth < kStackDepth) stack[depth][0] = rlo, stack[depth][1] = rhi, ++depth;
                if (hasLeft) lo = llo, hi = lhi, next = true;
            } else {
                if (hasLeft && depth < kStackDepth) stack[depth][0] = llo, stack[depth][1] = lhi, ++depth;
                if (hasRight) lo = rlo, hi = rhi, next = true;
            }
        }
        if (next) continue;
        if (depth == 0) return;
        --depth;
        lo = stack[depth][0];
        hi = stack[depth][1];
    }
}

Atom ArraySort::run() {
    uint32_t len = m_target->getLengthProperty();
    if (len == 0 || len >= kMaxSortLength) return m_target->toAtom();
    zvm::GC* gc = m_core->gc();
    // Collected memory without pointers: a script error thrown by a compare function unwinds
    // past this frame, and the collector takes the buffer back then.
    m_index = static_cast<uint32_t*>(gc->alloc(sizeof(uint32_t) * len, zvm::kGCZero));
    bool single = m_compare == Compare::Field && m_fieldCount == 1;
    bool numeric = m_compare == Compare::Numeric;
    for (uint32_t i = 0; i < len; ++i) {
        Atom v = m_target->getUintProperty(i);
        if (single) {
            m_fieldAtoms.add(v);
            m_atoms.add(isObject(v) ? m_toplevel->getPublicProperty(v, m_fields[0].name) : kUndefinedAtom);
        } else {
            m_atoms.add(v);
        }
    }
    if (single) {
        int32_t o = m_fields[0].options;
        m_compare = (o & NUMERIC) != 0
                        ? Compare::Numeric
                        : ((o & CASEINSENSITIVE) != 0 ? Compare::CaseInsensitiveString : Compare::String);
        m_descending = (o & DESCENDING) != 0;
        numeric = m_compare == Compare::Numeric;
    }
    uint32_t j = len, newLen = len;
    for (uint32_t i = len; i-- > 0;) {
        m_index[i] = i;
        Atom v = single ? m_fieldAtoms.get(i) : m_atoms.get(i);
        bool toTail = single ? !isObject(v) : v == kUndefinedAtom;
        if (!single && numeric && !isNumberAtom(v) && std::isnan(m_core->number(v))) {
            m_toplevel->throwTypeError2(kCheckTypeFailed, m_core->string(v), m_core->newConstantString("Number"));
        }
        if (!toTail) continue;
        --j;
        uint32_t t = m_index[i];
        m_index[i] = m_index[j];
        if (m_target->hasUintProperty(i)) {
            m_index[j] = t;
        } else {
            --newLen;
            m_index[j] = m_index[newLen];
            m_index[newLen] = t;
        }
    }
    if (j > 1) quicksort(0, j - 1);
    Atom result = m_target->toAtom();
    if ((m_options & UNIQUESORT) != 0) {
        for (uint32_t i = 0; i + 1 < len; ++i) {
            if (compare(i, i + 1) == 0) {
                result = ZvmCore::uintToAtom(0);
                break;
            }
        }
    }
    if (result == m_target->toAtom()) {
        if ((m_options & RETURNINDEXEDARRAY) != 0) {
            ArrayObject* out = ArrayClass::newArray(m_toplevel->getBuiltinClass(Toplevel::kArrayClassIndex), len);
            for (uint32_t i = 0; i < len; ++i) out->push(ZvmCore::uintToAtom(m_index[i]));
            result = out->toAtom();
        } else {
            AtomList& source = single ? m_fieldAtoms : m_atoms;
            for (uint32_t i = 0; i < newLen; ++i) m_target->setUintProperty(i, source.get(m_index[i]));
            for (uint32_t i = newLen; i < len; ++i) m_target->delUintProperty(i);
        }
    }
    m_atoms.destroy();
    m_fieldAtoms.destroy();
    gc->free(m_index);
    m_index = nullptr;
    return result;
}
