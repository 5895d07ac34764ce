// The engine's atom operations: boxing, ToNumber, ToInt32, ToBoolean, ToString, the ==, === and <
// operators, typeof, the increment arithmetic and the region releases. Namespaces convert
// through their URI, objects through their default value. The type tests and the XML, XMLList
// and QName rules need the objects' types, which the object model brings.
#include <bit>
#include <cassert>
#include <cmath>
#include <cstring>

#include "vm/core/AtomNumberText.h"
#include "vm/core/CoreConstants.h"
#include "vm/core/Namespace.h"
#include "vm/core/String.h"
#include "vm/core/Traits.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/ZvmObject.h"
#include "vm/core/builtins/xml/QNameObject.h"
#include "vm/core/builtins/xml/XMLListObject.h"
#include "vm/core/builtins/xml/XMLObject.h"

namespace {

constexpr int64_t kMaxIntAtom54 = (int64_t{1} << 53) - 1;
constexpr int64_t kMinIntAtom54 = -(int64_t{1} << 53);

// Truncation toward zero; NaN and values outside the 32-bit signed range give -2^31.
int32_t truncInt32(double value) {
    if (!(value > -2147483649.0 && value < 2147483648.0)) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// Null atoms count as kind 0.
uintptr_t kindOf(Atom atom) { return atomIsNull(atom) ? 0 : atomKind(atom); }

bool isNumberKind(uintptr_t kind) { return kind == kIntegerType || kind == kDoubleType; }

const String* stringOf(Atom atom) { return static_cast<const String*>(atomPtr(atom)); }

const Namespace* namespaceOf(Atom atom) { return static_cast<const Namespace*>(atomPtr(atom)); }

// A namespace converts as its URI.
Atom uriAtom(Atom atom) {
    const String* uri = namespaceOf(atom)->uri();
    return uri != nullptr ? uri->toAtom() : kStringType;
}

// Code-unit order; a proper prefix sorts first.
bool stringLess(const String* a, const String* b) {
    int32_t n = std::min(a->length(), b->length());
    for (int32_t i = 0; i < n; ++i) {
        char16_t x = a->charAt(i), y = b->charAt(i);
        if (x != y) return x < y;
    }
    return a->length() < b->length();
}

// The default value of an object atom (number hint); may run script code.
Atom defaultValue(Atom atom) { return static_cast<ZvmObject*>(atomPtr(atom))->defaultValue(); }

}  // namespace

Atom ZvmCore::doubleToAtom(double value) {
    int32_t i = truncInt32(value);
    if (static_cast<double>(i) == value && (i != 0 || !std::signbit(value))) return intToAtom(i);
    auto* box = static_cast<double*>(m_gc->allocSmallLeaf());
    *box = value;
    return reinterpret_cast<Atom>(box) | kDoubleType;
}

double ZvmCore::number(Atom atom) const {
    for (;;) {
        if (atomIsNull(atom)) return 0;
        switch (atomKind(atom)) {
        case kIntegerType:
        case kDoubleType: return atomToDouble(atom);
        case kBooleanType: return atom == kTrueAtom ? 1 : 0;
        case kSpecialType: return std::bit_cast<double>(kUndefinedNaNBits);
        case kStringType: return atomStringToNumber(stringOf(atom), defaultCompat().word0);
        case kNamespaceType: atom = uriAtom(atom); break;
        default: atom = defaultValue(atom); break;
        }
    }
}

Atom ZvmCore::numberAtom(Atom atom) {
    for (;;) {
        if (atomIsNull(atom)) return intToAtom(0);
        switch (atomKind(atom)) {
        case kIntegerType:
        case kDoubleType: return atom;
        case kBooleanType: return intToAtom(atom == kTrueAtom ? 1 : 0);
        case kSpecialType: return nanAtom();
        case kStringType: return doubleToAtom(atomStringToNumber(stringOf(atom), defaultCompat().word0));
        case kNamespaceType: atom = uriAtom(atom); break;
        default: atom = defaultValue(atom); break;
        }
    }
}

int32_t ZvmCore::doubleToInt32(double value) {
    int32_t i = truncInt32(value);
    if (i != INT32_MIN) return i;
    // Below 2^63 in magnitude the integer part fits 64 bits, whose low 32 are the answer.
    constexpr double kTwoTo63 = 9223372036854775808.0;
    if (value > -kTwoTo63 && value < kTwoTo63) {
        return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(value)));
    }
    if (!std::isfinite(value)) return 0;
    // The integer part modulo 2^32 (fmod is exact), moved into [-2^31, 2^31). Exponents of 84 and
    // more leave nothing below 2^32 and give 0 here too.
    double r = std::fmod(std::trunc(value), 4294967296.0);
    if (r < 0) r += 4294967296.0;
    auto u = static_cast<uint32_t>(r);
    return static_cast<int32_t>(u);
}

int32_t ZvmCore::integer(Atom atom) const {
    uintptr_t kind = atomKind(atom);
    if (!atomIsNull(atom) && (kind == kIntegerType || kind == kBooleanType)) {
        return static_cast<int32_t>(static_cast<uint32_t>(atomToInt(atom)));
    }
    return doubleToInt32(number(atom));
}

bool ZvmCore::boolean(Atom atom) {
    if (atomIsNull(atom)) return false;
    switch (atomKind(atom)) {
    case kSpecialType: return false;
    case kStringType: return stringOf(atom)->length() >= 1;
    case kBooleanType:
    case kIntegerType: return atom >= 8;
    case kDoubleType: {
        double v = atomToDouble(atom);
        return !(v == 0 || std::isnan(v));
    }
    default: return true;
    }
}

String* ZvmCore::coerce_s(Atom atom) {
    if (atomIsNull(atom) || atom == kUndefinedAtom) return nullptr;
    return string(atom);
}

String* ZvmCore::safeString(Atom atom) {
    if (atomIsNull(atom) || atomKind(atom) == kObjectType) return constantString(kNullString);
    return string(atom);
}

String* ZvmCore::doubleToString(double value) {
    char text[kAtomNumberTextCapacity];
    int32_t length = atomFormatDouble(value, defaultCompat().word0, text);
    return newStringLatin1(text, length);
}

Atom ZvmCore::primitive(Atom atom) const {
    return !atomIsNull(atom) && atomKind(atom) == kObjectType ? defaultValue(atom) : atom;
}

namespace {
// Two XML objects that stand for one node are one value.
bool SameXMLNode(Atom a, Atom b) {
    const auto* oa = static_cast<ZvmObject*>(atomPtr(a));
    const auto* ob = static_cast<ZvmObject*>(atomPtr(b));
    const Traits* ta = oa->traits();
    const Traits* tb = ob->traits();
    if (ta == nullptr || tb == nullptr || ta->builtinType() != kBuiltinXML || tb->builtinType() != kBuiltinXML)
        return false;
    return static_cast<const XMLObject*>(oa)->node() == static_cast<const XMLObject*>(ob)->node();
}
}  // namespace

Atom ZvmCore::stricteq(Atom a, Atom b) {
    if (atomIsNull(a)) return atomIsNull(b) ? kTrueAtom : kFalseAtom;
    if (atomIsNull(b)) return kFalseAtom;
    uintptr_t ka = atomKind(a), kb = atomKind(b);
    if (ka == kb) {
        switch (ka) {
        case kStringType: return a == b || stringOf(a)->equals(*stringOf(b)) ? kTrueAtom : kFalseAtom;
        case kDoubleType: return atomToDouble(a) == atomToDouble(b) ? kTrueAtom : kFalseAtom;
        case kSpecialType: return kTrueAtom;
        case kObjectType: return a == b || SameXMLNode(a, b) ? kTrueAtom : kFalseAtom;
        default: return a == b ? kTrueAtom : kFalseAtom;
        }
    }
    if (isNumberKind(ka) && isNumberKind(kb)) return atomToDouble(a) == atomToDouble(b) ? kTrueAtom : kFalseAtom;
    return kFalseAtom;
}

Atom ZvmCore::equals(Atom a, Atom b) const {
    auto* self = const_cast<ZvmCore*>(this);
    for (;;) {
        uintptr_t ka = kindOf(a), kb = kindOf(b);
        if (auto* list = static_cast<XMLListObject*>(self->atomToXMLList(a))) return list->equalsValue(b);
        if (auto* list = static_cast<XMLListObject*>(self->atomToXMLList(b))) return list->equalsValue(a);
        auto* xmlA = static_cast<XMLObject*>(self->atomToXML(a));
        auto* xmlB = static_cast<XMLObject*>(self->atomToXML(b));
        if (ka == kb) {
            switch (ka) {
            case 0:
            case kSpecialType: return kTrueAtom;
            case kStringType:
            case kDoubleType: return stricteq(a, b);
            case kNamespaceType: return namespaceOf(a)->equals(namespaceOf(b)) ? kTrueAtom : kFalseAtom;
            case kObjectType:
                if (a != b && xmlA != nullptr && xmlB != nullptr)
                    return XMLObject::equalsXML(xmlA, xmlB) ? kTrueAtom : kFalseAtom;
                if (a != b) {
                    auto* qa = static_cast<QNameObject*>(self->atomToQName(a));
                    auto* qb = static_cast<QNameObject*>(self->atomToQName(b));
                    if (qa != nullptr && qb != nullptr) return qa->equals(qb) ? kTrueAtom : kFalseAtom;
                }
                return a == b ? kTrueAtom : kFalseAtom;
            default: return a == b ? kTrueAtom : kFalseAtom;
            }
        }
        // An XML value of simple content compares as its text.
        if ((xmlA != nullptr && xmlA->node()->hasSimpleContent()) ||
            (xmlB != nullptr && xmlB->node()->hasSimpleContent())) {
            return self->string(a)->equals(*self->string(b)) ? kTrueAtom : kFalseAtom;
        }
        if ((ka == 0 && kb == kSpecialType) || (ka == kSpecialType && kb == 0)) return kTrueAtom;
        if (isNumberKind(ka) && isNumberKind(kb)) return stricteq(a, b);
        if (isNumberKind(ka) && kb == kStringType) return number(a) == number(b) ? kTrueAtom : kFalseAtom;
        if (ka == kStringType && isNumberKind(kb)) return number(a) == number(b) ? kTrueAtom : kFalseAtom;
        if (ka == kBooleanType) {
            a = intToAtom(a == kTrueAtom ? 1 : 0);
            continue;
        }
        if (kb == kBooleanType) {
            b = intToAtom(b == kTrueAtom ? 1 : 0);
            continue;
        }
        if ((ka == kStringType || isNumberKind(ka)) && kb == kObjectType) {
            b = defaultValue(b);
            continue;
        }
        if (ka == kObjectType && (kb == kStringType || isNumberKind(kb))) {
            a = defaultValue(a);
            continue;
        }
        return kFalseAtom;
    }
}

Atom ZvmCore::compare(Atom a, Atom b) const {
    if (atomKind(a) == kIntegerType && atomKind(b) == kIntegerType) {
        return atomToInt(a) < atomToInt(b) ? kTrueAtom : kFalseAtom;
    }
    a = primitive(a);
    b = primitive(b);
    if (kindOf(a) == kStringType && kindOf(b) == kStringType) {
        return stringLess(stringOf(a), stringOf(b)) ? kTrueAtom : kFalseAtom;
    }
    double x = number(a), y = number(b);
    if (std::isnan(x) || std::isnan(y)) return kUndefinedAtom;
    return x < y ? kTrueAtom : kFalseAtom;
}

String* ZvmCore::_typeof(Atom atom) {
    int32_t name = kObjectString;
    switch (kindOf(atom)) {
    case kStringType: name = kStringString; break;
    case kSpecialType: name = kUndefinedString; break;
    case kBooleanType: name = kBooleanString; break;
    case kIntegerType:
    case kDoubleType: name = kNumberString; break;
    case kObjectType:
        if (isBuiltinTypeMask(atom, 1u << kBuiltinXML | 1u << kBuiltinXMLList)) {
            name = kXmlString;
        } else if (Traits* function = builtinTraits(kBuiltinFunction); function != nullptr && istype(atom, function)) {
            name = kFunctionString;
        }
        break;
    default:
        // Null and namespaces.
        break;
    }
    return constantString(name);
}

namespace {
// 0 for an object whose method table has no type.
uint32_t objectTypeCode(Atom atom) {
    Traits* t = static_cast<ZvmObject*>(atomPtr(atom))->traits();
    return t != nullptr ? t->builtinType() : 0;
}
}  // namespace

bool ZvmCore::isBuiltinType(Atom atom, uint32_t code) {
    return atomKind(atom) == kObjectType && !atomIsNull(atom) && objectTypeCode(atom) == code;
}

bool ZvmCore::isBuiltinTypeMask(Atom atom, uint32_t mask) {
    return atomKind(atom) == kObjectType && !atomIsNull(atom) && ((mask >> objectTypeCode(atom)) & 1) != 0;
}

bool ZvmCore::isDictionaryLike(Atom atom) {
    if (atomKind(atom) != kObjectType || atomIsNull(atom)) return false;
    Traits* t = static_cast<ZvmObject*>(atomPtr(atom))->traits();
    return t != nullptr && (t->flags() & Traits::kTableByReference) != 0;
}

ZvmObject* ZvmCore::atomToXML(Atom atom) {
    return isBuiltinType(atom, kBuiltinXML) ? static_cast<ZvmObject*>(atomPtr(atom)) : nullptr;
}

ZvmObject* ZvmCore::atomToXMLList(Atom atom) {
    return isBuiltinType(atom, kBuiltinXMLList) ? static_cast<ZvmObject*>(atomPtr(atom)) : nullptr;
}

ZvmObject* ZvmCore::atomToQName(Atom atom) {
    return isBuiltinType(atom, kBuiltinQName) ? static_cast<ZvmObject*>(atomPtr(atom)) : nullptr;
}

Atom ZvmCore::increment_d(Atom atom, int32_t delta) {
    assert(atomKind(atom) == kIntegerType || atomKind(atom) == kDoubleType);
    if (atomKind(atom) == kIntegerType) {
        int64_t sum = atomToInt(atom) + delta;
        if (sum >= kMinIntAtom54 && sum <= kMaxIntAtom54) return intToAtomFast(sum);
        return doubleToAtom(static_cast<double>(sum));
    }
    return doubleToAtom(atomToDouble(atom) + delta);
}

Atom ZvmCore::increment_i(Atom atom, int32_t delta) const {
    uint32_t value;
    uintptr_t kind = kindOf(atom);
    if (kind == kIntegerType || kind == kBooleanType) {
        value = static_cast<uint32_t>(atomToInt(atom));
    } else if (kind == kDoubleType) {
        value = static_cast<uint32_t>(truncInt32(atomToDouble(atom)));
    } else {
        value = static_cast<uint32_t>(integer(atom));
    }
    return intToAtom(static_cast<int32_t>(value + static_cast<uint32_t>(delta)));
}

void ZvmCore::decrementAtomRegion(Atom* atoms, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        if (atoms[i] > kAtomTagMask) releaseAtom(atoms[i]);
        atoms[i] = kEmptyAtom;
    }
}

void ZvmCore::decrementAtomRegionToNull(Atom* atoms, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        if (atoms[i] > kAtomTagMask) releaseAtom(atoms[i]);
        atoms[i] = kNullAtom;
    }
}
