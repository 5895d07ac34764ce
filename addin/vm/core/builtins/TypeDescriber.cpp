#include "vm/core/builtins/TypeDescriber.h"

#include <cstdint>

#include "vm/core/BuiltinType.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "vm/core/ZvmCore.h"

Traits* TypeDescriber::traitsOf(Toplevel* toplevel, Atom value, bool useItraits) {
    ZvmCore* c = toplevel->core();
    Traits* t;
    if (value == kUndefinedAtom) {
        t = c->builtinTraits(kBuiltinVoid);
    } else if (atomIsNull(value)) {
        t = c->builtinTraits(kBuiltinNull);
    } else if (atomKind(value) == kIntegerType) {
        const int64_t n = atomToInt(value);
        t = c->builtinTraits(n == static_cast<int32_t>(n) ? kBuiltinInt : kBuiltinNumber);
    } else {
        t = toplevel->toTraits(value);
    }
    if (t != nullptr && useItraits) t = t->itraits();
    return t;
}

String* TypeDescriber::qualifiedClassName(Toplevel* toplevel, Atom value) {
    Traits* t = traitsOf(toplevel, value, false);
    return t != nullptr ? t->getClassName() : nullptr;
}

String* TypeDescriber::qualifiedSuperclassName(Toplevel* toplevel, Atom value) {
    Traits* t = traitsOf(toplevel, value, false);
    Traits* base = t != nullptr ? t->base() : nullptr;
    return base != nullptr ? base->getClassName() : nullptr;
}
