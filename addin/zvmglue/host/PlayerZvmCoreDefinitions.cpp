// Definitions looked up by name in the running code's domain: getDefinitionByName, with the
// vector type names it builds from their base and element types, and the application domain's
// getDefinition; and the class alias a value's type is registered under.
#include <cstdint>

#include "vm/core/ClassClosure.h"
#include "vm/core/DomainManager.h"
#include "vm/core/MethodBinding.h"
#include "vm/core/Multiname.h"
#include "vm/core/Namespace.h"
#include "vm/core/String.h"
#include "vm/core/StringUtf8Buffer.h"
#include "vm/core/Toplevel.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglueNatives.h"

namespace {

constexpr int32_t kUndefinedVariableError = 1065;
constexpr int32_t kAmbiguousBindingError = 1008;
constexpr int32_t kNullNameError = 1507;
constexpr int32_t kNoDomainError = 2131;
// "Vector.<" and ">": the shortest vector name with a one-letter element type is 10 long.
constexpr int32_t kMinVectorName = 10;
constexpr char kVectorOpen[] = "Vector.<";
constexpr int32_t kVectorOpenLength = 8;
constexpr int32_t kVectorWordLength = 6;  // "Vector"
// Each level of a nested vector name strips at least the nine characters around its element.
constexpr int32_t kMaxVectorNesting = 32;

bool IsClass(Atom value) {
    return atomKind(value) == kObjectType && !atomIsNull(value) &&
           static_cast<ZvmObject*>(atomPtr(value))->asClassClosure() != nullptr;
}

}  // namespace

bool PlayerZvmCore::FindDefinition(String* name, Atom* out, DomainEnv* env, bool* ambiguous) {
    if (ambiguous != nullptr) *ambiguous = false;
    ExecContext* context = codeContext();
    if (env == nullptr) env = context != nullptr ? context->domainEnv : nullptr;
    if (env == nullptr || name == nullptr) return false;
    int32_t packageEnd = 0;
    int32_t nameStart = 0;
    {
        StringUtf16Buffer units(name);
        PlayerToplevel::ParseQualifiedName(units.c_str(), units.length(), &packageEnd, &nameStart);
    }
    String* local = internString(nameStart > 0 ? name->substring(nameStart, name->length()) : name);
    Namespace* ns = publicNamespaces()->nsAt(static_cast<uint32_t>(ZvmCore::kUnversioned));
    if (nameStart > 0) {
        ns = internNamespace(newNamespaceOfKind(internString(name->substring(0, packageEnd)),
                                                static_cast<uint32_t>(NamespaceKind::Public)));
    }
    Multiname multiname(ns, local);
    MethodBinding* found = DomainManager(this).findScriptEnv(env, multiname);
    if (ambiguous != nullptr && found != nullptr) *ambiguous = DomainManager::isAmbiguous(found);
    auto* script =
        found != nullptr && !DomainManager::isAmbiguous(found) ? dynamic_cast<ScriptBinding*>(found) : nullptr;
    if (script == nullptr) return false;
    ZvmObject* global = script->ensureInitialized();
    *out = toplevel()->getProperty(global->toAtom(), &multiname, global->vtable());
    return true;
}

Atom PlayerZvmCore::GetDefinitionByName(String* name, int32_t nesting, DomainEnv* env) {
    if (name == nullptr) m_toplevel->throwArgumentErrorNamed(kNullNameError, "name");
    ExecContext* context = codeContext();
    if (env == nullptr && (context == nullptr || context->domainEnv == nullptr))
        m_toplevel->throwReferenceErrorString(kNoDomainError, name);
    const int32_t length = name->length();
    const int32_t open = length >= kMinVectorName && name->charAt(length - 1) == u'>'
                             ? name->indexOfLatin1(kVectorOpen, kVectorOpenLength, 0, length)
                             : -1;
    if (open >= 0 && nesting < kMaxVectorNesting) {
        // The base: the VM's own vector class, or the qualified name up to "Vector".
        Atom base = kUndefinedAtom;
        if (open == 0) {
            base = m_toplevel->getBuiltinClass(Toplevel::kVectorClassIndex)->toAtom();
        } else {
            base = GetDefinitionByName(name->substring(0, open + kVectorWordLength), nesting + 1, env);
        }
        String* elementName = name->substring(open + kVectorOpenLength, length - 1);
        // "*" is the vector of any type.
        Atom element = elementName->equalsLatin1("*") ? kNullAtom : GetDefinitionByName(elementName, nesting + 1, env);
        // Both must be classes: a constant of that name is no type.
        if (!IsClass(base) || (!atomIsNull(element) && !IsClass(element)))
            m_toplevel->throwReferenceErrorString(kUndefinedVariableError, name);
        Atom args[2] = {base, element};  // the receiver, then the type
        return static_cast<ZvmObject*>(atomPtr(base))->applyTypeArgs(1, args);
    }
    Atom found = kUndefinedAtom;
    bool ambiguous = false;
    if (!FindDefinition(name, &found, env, &ambiguous))
        m_toplevel->throwReferenceErrorString(ambiguous ? kAmbiguousBindingError : kUndefinedVariableError, name);
    return found;
}

namespace zvmglue {

ThunkAtom PlayerGlobals_getDefinitionByName(ZvmCore* core, ScriptObject*, String* name) {
    PlayerZvmCore* host = PlayerCoreOf(core);
    // Outside any script there is no domain to look in.
    if (core->codeContext() == nullptr) return kNullAtom;
    return host->GetDefinitionByName(name, 0);
}

String* PlayerGlobals_getAliasName(ZvmCore* core, ScriptObject*, ThunkAtom value) {
    const Atom atom = static_cast<Atom>(value);
    if (atomIsNull(atom) || atom == kUndefinedAtom) return nullptr;
    Toplevel* top = PlayerCoreOf(core)->toplevel();
    Traits* traits = top->toTraits(atom);
    String* alias = traits != nullptr ? top->getAliasName(traits) : nullptr;
    // A class answers with the alias of its instances.
    ClassClosure* cls =
        atomKind(atom) == kObjectType ? static_cast<ZvmObject*>(atomPtr(atom))->asClassClosure() : nullptr;
    if ((alias == nullptr || alias->length() == 0) && cls != nullptr && cls->itraits() != nullptr)
        alias = top->getAliasName(cls->itraits());
    return alias != nullptr && alias->length() > 0 ? alias : nullptr;
}

}  // namespace zvmglue
