#include "vm/core/BuiltinTraits.h"

#include "vm/core/AbcDecoder.h"
#include "vm/core/AbcPool.h"
#include "vm/core/BuiltinType.h"
#include "vm/core/MultinameTable.h"
#include "vm/core/Namespace.h"
#include "vm/core/String.h"
#include "vm/core/Traits.h"
#include "vm/core/ZvmCore.h"

namespace {

// In builtin type code order from 1.
const char* const kInstanceNames[] = {"Array",         "Boolean",     "Class",  "Date",          "Error",
                                      "Function",      "int",         "Math",   "MethodClosure", "Namespace",
                                      nullptr,         "Number",      "Object", "QName",         "RegExp",
                                      "String",        "uint",        "Vector", "Vector$double", "Vector$int",
                                      "Vector$object", "Vector$uint", nullptr,  "XMLList",       "XML"};

const char* const kClassNames[BuiltinTraits::kClassTypeCount] = {"Object$", "Class$",   "Math$",   "int$",   "uint$",
                                                                 "Number$", "Boolean$", "String$", "Vector$"};

// A type of no ABC record: null or void.
Traits* makeSpecialType(ZvmCore* core, AbcPool* pool, int32_t code, int32_t nameSlot) {
    Traits* t = Traits::newTraits(pool, nullptr, AbcDecoder::kDefaultInstanceSize, 0, nullptr, Traits::kNoAbcTraits);
    t->setBuiltinType(static_cast<BuiltinType>(code));
    t->setName(core->constantString(nameSlot));
    t->setNamespace(core->getVersionedNamespace(core->publicNamespace(), 0));
    t->setFlag(Traits::kFinalType);
    t->resolveSignatures(nullptr);
    core->setBuiltinType(AbcDecoder::typeSlot(code), t);
    return t;
}

}  // namespace

const char* BuiltinTraits::instanceTypeName(int32_t code) {
    return code >= 1 && code <= kBuiltinXML ? kInstanceNames[code - 1] : nullptr;
}

const char* BuiltinTraits::classTypeName(int32_t index) {
    return index >= 0 && index < kClassTypeCount ? kClassNames[index] : nullptr;
}

void BuiltinTraits::initInstanceTypes(ZvmCore* core, AbcPool* pool) {
    if (core->builtinTraits(kBuiltinNull) == nullptr) makeSpecialType(core, pool, kBuiltinNull, kNullString);
    if (core->builtinTraits(kBuiltinVoid) == nullptr) makeSpecialType(core, pool, kBuiltinVoid, kVoidString);
    TraitsTable* loaded = pool->loadedTraits();
    for (int32_t code = 1; code <= kBuiltinXML; ++code) {
        const char* name = instanceTypeName(code);
        if (name == nullptr) continue;
        Namespace* found = nullptr;
        Traits* t = loaded->getByName(core->internConstantString(name), &found);
        if (t == nullptr || TraitsTable::isAmbiguous(t)) continue;
        t->setBuiltinType(static_cast<BuiltinType>(code));
        core->setBuiltinType(AbcDecoder::typeSlot(code), t);
    }
    for (int32_t code : {kBuiltinXML, kBuiltinXMLList}) {
        if (Traits* t = core->builtinTraits(code)) t->clearFlag(Traits::kDynamic);
    }
}

void BuiltinTraits::initClassTypes(ZvmCore* core, AbcPool* pool) {
    for (int32_t i = 0; i < kClassTypeCount; ++i) {
        String* name = core->internConstantString(kClassNames[i]);
        Traits* found = nullptr;
        for (uint32_t c = 0; found == nullptr && c < pool->classes().length(); ++c) {
            Traits* t = pool->classes().get(c);
            if (t != nullptr && t->name() == name) found = t;
        }
        if (found != nullptr) core->setBuiltinType(kObjectCTraitsSlot + i, found);
    }
    // The vector specialisations take the names scripts see, as applied vectors have them; their
    // class objects are still found by the library names (libraryName).
    const struct {
        int32_t code;
        int32_t nameSlot;
    } vectors[] = {{kBuiltinVectorDouble, kVectorNumberString},
                   {kBuiltinVectorInt, kVectorNumberString + 1},
                   {kBuiltinVectorUint, kVectorNumberString + 2},
                   {kBuiltinVectorObject, kVectorAnyString}};
    for (const auto& v : vectors) {
        Traits* t = core->builtinTraits(v.code);
        if (t == nullptr || t->pool() != pool) continue;
        String* name = core->constantString(v.nameSlot);
        t->setName(name);
        for (uint32_t c = 0; c < pool->classes().length(); ++c) {
            Traits* ctraits = pool->classes().get(c);
            if (ctraits != nullptr && ctraits->itraits() == t) {
                ctraits->setName(core->internString(core->concatStrings(name, core->cachedChar('$'))));
            }
        }
    }
}

String* BuiltinTraits::libraryName(ZvmCore* core, Traits* itraits) {
    switch (itraits->builtinType()) {
    case kBuiltinVectorDouble:
    case kBuiltinVectorInt:
    case kBuiltinVectorUint:
    case kBuiltinVectorObject: return core->internConstantString(instanceTypeName(itraits->builtinType()));
    default: return itraits->name();
    }
}
