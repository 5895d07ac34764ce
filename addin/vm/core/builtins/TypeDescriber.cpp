#include "vm/core/builtins/TypeDescriber.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "vm/core/AbcPool.h"
#include "vm/core/AbcTrustedRead.h"
#include "vm/core/BuiltinType.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/MethodInfo.h"
#include "vm/core/MultinameTable.h"
#include "vm/core/Namespace.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "vm/core/TraitsBindings.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/ZvmObject.h"
#include "vm/core/builtins/ArrayObject.h"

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

// ---- The description object.

namespace {

constexpr const char* kKeyTexts[] = {
    "access",     "accessors", "API",      "*",          "bases",     "constructor", "declaredBy", "",
    "interfaces", "isDynamic", "isFinal",  "isStatic",   "key",       "metadata",    "method",     "methods",
    "name",       "native",    "optional", "parameters", "readonly",  "readwrite",   "returnType", "traits",
    "type",       "uri",       "value",    "variables",  "writeonly",
};

Atom orNull(ArrayObject* array) { return array != nullptr ? array->toAtom() : kNullAtom; }

// One member name of the gathered table, with the binding of the described type.
struct Member {
    String* name;
    Namespace* ns;
};

}  // namespace

String* TypeDescriber::key(Key k) {
    static_assert(sizeof(kKeyTexts) / sizeof(kKeyTexts[0]) == kKeyCount);
    if (m_keys[k] == nullptr) m_keys[k] = m_toplevel->core()->internConstantString(kKeyTexts[k]);
    return m_keys[k];
}

Atom TypeDescriber::keyAtom(Key k) { return key(k)->toAtom(); }

ZvmObject* TypeDescriber::newObject() { return m_toplevel->objectClass()->constructNoArgs(); }

ArrayObject* TypeDescriber::newArray() {
    return ArrayClass::newArray(m_toplevel->getBuiltinClass(Toplevel::kArrayClassIndex), nullptr, 0);
}

void TypeDescriber::set(ZvmObject* object, Key k, Atom value) { object->setAtomProperty(keyAtom(k), value); }

Atom TypeDescriber::typeName(Traits* t) { return t != nullptr ? t->getClassName()->toAtom() : keyAtom(kAny); }

Atom TypeDescriber::describeType(Atom value, uint32_t flags) {
    Traits* t = traitsOf(m_toplevel, value, (flags & USE_ITRAITS) != 0);
    if (t == nullptr) return kNullAtom;
    ZvmObject* o = newObject();
    set(o, kName, t->getClassName()->toAtom());
    set(o, kIsDynamic, t->isDynamic() ? kTrueAtom : kFalseAtom);
    set(o, kIsFinal, t->isFinal() ? kTrueAtom : kFalseAtom);
    set(o, kIsStatic, t->itraits() != nullptr ? kTrueAtom : kFalseAtom);
    set(o, kTraits, describeTraits(t, flags));
    return o->toAtom();
}

Atom TypeDescriber::describeParameters(MethodInfo* method) {
    method->resolveSignature(m_toplevel);
    MethodSignature* s = method->getMethodSignature();
    ArrayObject* params = newArray();
    if (s == nullptr) return params->toAtom();
    const int32_t n = s->paramCount();
    for (int32_t i = 1; i <= n; ++i) {
        ZvmObject* p = newObject();
        set(p, kType, typeName(s->paramTraits(i)));
        set(p, kOptional, i > n - s->optionalCount() ? kTrueAtom : kFalseAtom);
        params->push(p->toAtom());
    }
    return params->toAtom();
}

Atom TypeDescriber::describeMetadata(AbcPool* pool, uint32_t index) {
    if (index >= pool->metadataOffsets().length()) return kNullAtom;
    const uint32_t offset = pool->metadataOffsets().get(index);
    const uint8_t* end = pool->abcEnd();
    if (offset >= static_cast<uint32_t>(end - pool->abcStart())) return kNullAtom;
    const uint8_t* at = pool->abcStart() + offset;
    const uint32_t nameIndex = readCheckedU30(at, end);
    String* name = nameIndex < pool->stringCount() ? pool->getString(nameIndex) : key(kEmpty);
    if (pool->isBuiltin() && name != nullptr &&
        (name->equalsLatin1("Version") || name == key(kNative) || name == key(kApi))) {
        return kNullAtom;
    }
    const uint32_t count = readCheckedU30(at, end);
    // The keys, then the values; each at least one byte, so a count past the bytes names nothing.
    if (count > static_cast<uint32_t>(end - at) / 2) return kNullAtom;
    const uint8_t* values = at;
    for (uint32_t i = 0; i < count; ++i) readCheckedU30(values, end);
    ArrayObject* pairs = newArray();
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t k = readCheckedU30(at, end);
        const uint32_t v = readCheckedU30(values, end);
        String* ks = k < pool->stringCount() ? pool->getString(k) : nullptr;
        String* vs = v < pool->stringCount() ? pool->getString(v) : nullptr;
        ZvmObject* pair = newObject();
        set(pair, kKey, ks != nullptr ? ks->toAtom() : keyAtom(kEmpty));
        set(pair, kValue, vs != nullptr ? vs->toAtom() : keyAtom(kEmpty));
        pairs->push(pair->toAtom());
    }
    ZvmObject* m = newObject();
    set(m, kName, (name != nullptr ? name : key(kEmpty))->toAtom());
    set(m, kValue, pairs->toAtom());
    return m->toAtom();
}

void TypeDescriber::appendMetadata(ArrayObject*& into, AbcPool* pool, const uint8_t* pos) {
    if (pool == nullptr || pos == nullptr) return;
    const uint8_t* end = pool->abcEnd();
    if (pos < pool->abcStart() || pos >= end) return;
    const uint8_t* at = pos;
    const uint32_t count = readCheckedU30(at, end);
    for (uint32_t i = 0; i < count && at < end; ++i) {
        Atom m = describeMetadata(pool, readCheckedU30(at, end));
        if (m == kNullAtom) continue;
        if (into == nullptr) into = newArray();
        into->push(m);
    }
}

Atom TypeDescriber::describeMetadataList(AbcPool* pool, const uint8_t* pos) {
    ArrayObject* list = nullptr;
    appendMetadata(list, pool, pos);
    return orNull(list);
}

Atom TypeDescriber::describeTraits(Traits* traits, uint32_t flags) {
    if ((flags & INCLUDE_TRAITS) == 0) return kNullAtom;
    traits->resolveSignatures(m_toplevel);
    const bool withMetadata = (flags & INCLUDE_METADATA) != 0;

    Atom metadata = kNullAtom;
    if (withMetadata) metadata = describeMetadataList(traits->pool(), traits->metadataPos());

    ArrayObject* bases = nullptr;
    if ((flags & INCLUDE_BASES) != 0) {
        bases = newArray();
        for (Traits* b = traits->base(); b != nullptr; b = b->base()) bases->push(b->getClassName()->toAtom());
    }
    ArrayObject* interfaces = nullptr;
    if ((flags & INCLUDE_INTERFACES) != 0) {
        interfaces = newArray();
        for (Traits* const* s = traits->secondarySupertypes(); s != nullptr && *s != nullptr; ++s) {
            if ((*s)->isInterface() && *s != traits) interfaces->push((*s)->getClassName()->toAtom());
        }
    }

    Atom constructor = kNullAtom;
    if ((flags & INCLUDE_CONSTRUCTOR) != 0 && traits->init() != nullptr) {
        MethodInfo* init = traits->init();
        init->resolveSignature(m_toplevel);
        MethodSignature* s = init->getMethodSignature();
        if (s != nullptr && s->paramCount() > 0) constructor = describeParameters(init);
    }

    ArrayObject* accessors = nullptr;
    ArrayObject* methods = nullptr;
    ArrayObject* variables = nullptr;
    if ((flags & (INCLUDE_VARIABLES | INCLUDE_ACCESSORS | INCLUDE_METHODS)) != 0) {
        // The chain, root first, so that each name keeps the place its first declaration gave it.
        std::vector<Traits*> chain;
        for (Traits* t = traits; t != nullptr; t = t->base()) chain.push_back(t);
        if ((flags & HIDE_OBJECT) != 0 && chain.size() > 1 && !chain.back()->isInterface()) chain.pop_back();
        std::reverse(chain.begin(), chain.end());
        for (Traits* const* s = traits->secondarySupertypes(); s != nullptr && *s != nullptr; ++s) {
            if ((*s)->isInterface() && *s != traits) chain.push_back(*s);
        }
        if (traits->isInterface()) chain.push_back(traits);

        std::vector<Member> names;
        std::set<std::pair<const String*, const Namespace*>> seen;
        // Members of a later API version than the calling code's are not there for that code.
        const int32_t callerApi = m_toplevel->core()->getApiVersionFromCallStack();
        for (Traits* t : chain) {
            MultinameBindingTable* table = t->getTraitsBindings()->bindings();
            for (uint32_t i = table->nextIndex(0); i != 0; i = table->nextIndex(i)) {
                if (table->apiVersionAt(i) > callerApi) continue;
                Member m{table->keyAt(i), table->nsAt(i)};
                if (seen.insert({m.name, m.ns}).second) names.push_back(m);
            }
        }

        // Namespaces with a URI that any base level uses.
        std::set<const String*> baseUris;
        if ((flags & HIDE_NSURI_METHODS) != 0) {
            for (Traits* b = traits->base(); b != nullptr; b = b->base()) {
                MultinameBindingTable* table = b->getTraitsBindings()->bindings();
                for (uint32_t i = table->nextIndex(0); i != 0; i = table->nextIndex(i)) {
                    String* uri = table->nsAt(i)->uri();
                    if (uri != nullptr && uri->length() > 0) baseUris.insert(uri);
                }
            }
        }

        TraitsBindings* tb = traits->getTraitsBindings();
        TraitsMetadata* tm = withMetadata ? traits->getTraitsMetadata() : nullptr;
        std::map<uintptr_t, const Member*> preferred;
        for (const Member& m : names) {
            if (m.ns->kind() != NamespaceKind::Public) continue;
            const uintptr_t binding = tb->findBinding(m.name, m.ns);
            const Member*& p = preferred[binding];
            const bool plain = m.ns->uri() == nullptr || m.ns->uri()->length() == 0;
            const bool havePlain = p != nullptr && (p->ns->uri() == nullptr || p->ns->uri()->length() == 0);
            if (p == nullptr || (plain && !havePlain)) p = &m;
        }
        for (const Member& m : names) {
            if (m.ns->kind() != NamespaceKind::Public) continue;
            String* uri = m.ns->uri();
            const bool hasUri = uri != nullptr && uri->length() > 0;
            if (hasUri && baseUris.count(uri) != 0) continue;
            const uintptr_t binding = tb->findBinding(m.name, m.ns);
            if (binding == 0 || binding == TraitsBindings::kAmbiguousBinding) continue;
            // A name an interface declares reaches the class's own member: list it once, by its
            // plain name when it has one.
            if (preferred[binding] != &m) continue;
            const uint8_t kind = TraitsBindings::bindingKind(binding);
            const uint32_t id = TraitsBindings::bindingId(binding);
            ArrayObject* memberMetadata = nullptr;
            AbcPool* metadataPool = nullptr;
            // The metadata list at pos (in metadataPool, which the lookup sets) joins the member's.
            auto addMetadata = [&](const uint8_t* pos) { appendMetadata(memberMetadata, metadataPool, pos); };
            ZvmObject* o = nullptr;
            if (kind == Traits::kBindVar || kind == Traits::kBindConst) {
                if ((flags & INCLUDE_VARIABLES) == 0) continue;
                o = newObject();
                set(o, kAccess, keyAtom(kind == Traits::kBindConst ? kReadonly : kReadwrite));
                set(o, kType, typeName(tb->typesValid() && id < tb->slotCount() ? tb->slotType(id) : nullptr));
                if (tm != nullptr) addMetadata(tm->getSlotMetadataPos(id, &metadataPool));
                if (variables == nullptr) variables = newArray();
                variables->push(o->toAtom());
            } else if (kind == Traits::kBindMethod) {
                if ((flags & INCLUDE_METHODS) == 0 || !tb->typesValid() || id >= tb->methodCount()) continue;
                MethodInfo* method = tb->method(id);
                if (method == nullptr) continue;
                method->resolveSignature(m_toplevel);
                MethodSignature* s = method->getMethodSignature();
                o = newObject();
                set(o, kDeclaredBy, typeName(method->declaringTraits()));
                set(o, kReturnType, typeName(s != nullptr ? s->returnTraits() : nullptr));
                set(o, kParameters, describeParameters(method));
                if (tm != nullptr) addMetadata(tm->getMethodMetadataPos(id, &metadataPool));
                if (methods == nullptr) methods = newArray();
                methods->push(o->toAtom());
            } else if (kind == Traits::kBindGet || kind == Traits::kBindSet || kind == Traits::kBindGetSet) {
                if ((flags & INCLUDE_ACCESSORS) == 0 || !tb->typesValid()) continue;
                const bool hasGet = kind != Traits::kBindSet;
                const bool hasSet = kind != Traits::kBindGet;
                MethodInfo* getter = hasGet && id < tb->methodCount() ? tb->method(id) : nullptr;
                MethodInfo* setter = hasSet && id + 1 < tb->methodCount() ? tb->method(id + 1) : nullptr;
                if (getter == nullptr && setter == nullptr) continue;
                MethodInfo* declarer = getter != nullptr ? getter : setter;
                Traits* type = nullptr;
                if (getter != nullptr) {
                    getter->resolveSignature(m_toplevel);
                    MethodSignature* s = getter->getMethodSignature();
                    if (s != nullptr) type = s->returnTraits();
                } else {
                    setter->resolveSignature(m_toplevel);
                    MethodSignature* s = setter->getMethodSignature();
                    if (s != nullptr && s->paramCount() >= 1) type = s->paramTraits(1);
                }
                o = newObject();
                set(o, kDeclaredBy, typeName(declarer->declaringTraits()));
                set(o, kAccess,
                    keyAtom(getter != nullptr && setter != nullptr ? kReadwrite
                            : getter != nullptr                    ? kReadonly
                                                                   : kWriteonly));
                set(o, kType, typeName(type));
                if (tm != nullptr && getter != nullptr) addMetadata(tm->getMethodMetadataPos(id, &metadataPool));
                if (tm != nullptr && setter != nullptr) addMetadata(tm->getMethodMetadataPos(id + 1, &metadataPool));
                if (accessors == nullptr) accessors = newArray();
                accessors->push(o->toAtom());
            } else {
                continue;
            }
            set(o, kName, m.name->toAtom());
            set(o, kUri, hasUri ? uri->toAtom() : kNullAtom);
            set(o, kMetadata, orNull(memberMetadata));
        }
    }

    ZvmObject* result = newObject();
    set(result, kBases, orNull(bases));
    set(result, kInterfaces, orNull(interfaces));
    set(result, kMetadata, metadata);
    set(result, kAccessors, orNull(accessors));
    set(result, kMethods, orNull(methods));
    set(result, kVariables, orNull(variables));
    set(result, kConstructor, constructor);
    return result->toAtom();
}
