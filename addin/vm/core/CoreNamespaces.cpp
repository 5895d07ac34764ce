// Namespace interning and API versions: public names of the builtin library exist once per API
// version, and content sees the names of its own version.

#include <cstring>

#include "vm/core/AbcPool.h"
#include "vm/core/EmbeddedHashTable.h"
#include "vm/core/MethodBinding.h"
#include "vm/core/MethodInfo.h"
#include "vm/core/Namespace.h"
#include "vm/core/String.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/builtins/xml/QNameObject.h"

namespace {

constexpr uint32_t kFirstProbeStep = 7;

bool inVersionSet(int32_t row) {
    return row == 0 || row == 2 || row == 5 || row == 7 || row == 10 || (row >= 12 && row <= 66 && row % 2 == 0);
}

uint32_t homeSlot(uintptr_t uriAndKind, uint32_t mask) { return static_cast<uint32_t>(uriAndKind >> 3) & mask; }

}  // namespace

int32_t ZvmCore::apiVersionFor(uint32_t series, int32_t apiIndex) {
    if (apiIndex < 0 || apiIndex >= kApiVersionCount) return kUnversioned;
    bool versioned = inVersionSet(apiIndex);
    if (series == 0) return versioned && apiIndex != 0 ? apiIndex + 1 : apiIndex;
    return versioned ? apiIndex : kUnversioned;
}

template <class Equal>
int32_t ZvmCore::findNamespaceSlot(uintptr_t uriAndKind, Equal&& equal) const {
    const uint32_t mask = m_namespaceCapacity - 1;
    uint32_t i = homeSlot(uriAndKind, mask);
    for (uint32_t step = kFirstProbeStep;; ++step) {
        uintptr_t word = m_namespaceTable[i];
        if (word == 0 || equal(reinterpret_cast<Namespace*>(word))) return static_cast<int32_t>(i);
        i = (i + step) & mask;
    }
}

Namespace* ZvmCore::internNamespace(Namespace* ns) {
    if (ns == nullptr || atomIsNull(ns->prefix())) return ns;
    if (5 * uint64_t(m_namespaceCount) >= 4 * uint64_t(m_namespaceCapacity)) {
        rehashNamespaces(2 * m_namespaceCapacity, false);
    }
    const uintptr_t key = ns->uriAndKind();
    const int32_t version = ns->apiVersion();
    int32_t slot = findNamespaceSlot(
        key, [&](Namespace* entry) { return entry->uriAndKind() == key && entry->apiVersion() == version; });
    if (m_namespaceTable[slot] != 0) return reinterpret_cast<Namespace*>(m_namespaceTable[slot]);
    ns->incrementRef();
    m_namespaceTable[slot] = reinterpret_cast<uintptr_t>(ns);
    ++m_namespaceCount;
    return ns;
}

void ZvmCore::rehashNamespaces(uint32_t capacity, bool mayFail) {
    if (capacity >= kMaxTableCapacity) zvm::GCHeap::signalObjectTooLarge();
    uintptr_t* table = newTable(capacity, mayFail);
    if (table == nullptr) return;
    uintptr_t* old = m_namespaceTable;
    uint32_t oldCapacity = m_namespaceCapacity;
    m_namespaceTable = table;
    m_namespaceCapacity = capacity;
    int32_t count = 0;
    for (uint32_t j = 0; j < oldCapacity; ++j) {
        auto* ns = reinterpret_cast<Namespace*>(old[j]);
        if (ns == nullptr) continue;
        const uintptr_t key = ns->uriAndKind();
        const int32_t version = ns->apiVersion();
        int32_t slot = findNamespaceSlot(
            key, [&](Namespace* entry) { return entry->uriAndKind() == key && entry->apiVersion() == version; });
        ns->incrementRef();
        if (auto* replaced = reinterpret_cast<Namespace*>(table[slot])) {
            replaced->decrementRef();
        } else {
            ++count;
        }
        table[slot] = reinterpret_cast<uintptr_t>(ns);
    }
    m_namespaceCount = count;
    releaseTable(old, oldCapacity);
}

Namespace* ZvmCore::newNamespaceWithPrefixRule(String* uri, uint32_t kind, int32_t apiVersion) {
    Atom prefix = uri->length() == 0 ? emptyString()->toAtom() : kUndefinedAtom;
    return new (m_gc) Namespace(prefix, uri, static_cast<NamespaceKind>(kind), apiVersion);
}

Namespace* ZvmCore::newNamespaceForApi(String* uri, uint32_t kind, int32_t apiIndex) {
    return newNamespaceWithPrefixRule(uri, kind, apiVersion(apiIndex));
}

Namespace* ZvmCore::newNamespaceOfKind(String* uri, uint32_t kind) {
    return newNamespaceWithPrefixRule(uri, kind, kind == 0 ? kUnversioned : 0);
}

Namespace* ZvmCore::newPublicNamespaceForCallStack(String* uri) {
    return newNamespaceWithPrefixRule(uri, 0, apiVersion(getApiVersionFromCallStack()));
}

// A QName gives its URI; one of any namespace falls to the value's string form.
Atom ZvmCore::qnameUriOr(Atom uriValue) {
    if (auto* qname = static_cast<QNameObject*>(atomToQName(uriValue))) {
        Atom uri = qname->uri();
        if (!atomIsNull(uri)) return uri;
    }
    return uriValue;
}

Namespace* ZvmCore::newNamespaceFromUri(Atom uriValue, uint32_t kind) {
    const int32_t version = getApiVersionFromCallStack();
    if (atomKind(uriValue) == kNamespaceType && !atomIsNull(uriValue)) {
        auto* from = static_cast<Namespace*>(atomPtr(uriValue));
        return new (m_gc) Namespace(from->prefix(), from->uri(), static_cast<NamespaceKind>(kind), version);
    }
    uriValue = qnameUriOr(uriValue);
    if (atomIsNull(uriValue) && atomKind(uriValue) != kSpecialType) {
        return new (m_gc)
            Namespace(kUndefinedAtom, constantString(kNullString), static_cast<NamespaceKind>(kind), version);
    }
    return newNamespaceWithPrefixRule(internString(string(uriValue)), kind, version);
}

Namespace* ZvmCore::newNamespaceFromPrefixAndUri(Atom prefixValue, Atom uriValue, uint32_t kind) {
    const int32_t version = getApiVersionFromCallStack();
    uriValue = qnameUriOr(uriValue);
    String* uri = atomIsNull(uriValue) && atomKind(uriValue) != kSpecialType ? constantString(kNullString)
                                                                             : internString(string(uriValue));
    Atom prefix = kUndefinedAtom;
    if (uri->length() != 0) {
        if (prefixValue != kUndefinedAtom) {
            String* p = internString(string(prefixValue));
            if (p->length() == 0 || isXMLName(prefixValue)) prefix = p->toAtom();
        }
    } else {
        if (prefixValue != kUndefinedAtom && string(prefixValue)->length() != 0) return nullptr;
        prefix = emptyString()->toAtom();
    }
    return new (m_gc) Namespace(prefix, uri, static_cast<NamespaceKind>(kind), version);
}

int32_t ZvmCore::getApiVersionFromCallStack() const {
    for (const MethodFrame* f = m_currentMethodFrame; f != nullptr; f = f->next) {
        if (f->isMarker()) continue;
        if (f->isCodeContext()) return f->context()->apiVersion;
        const MethodInfo* info = f->env()->method();
        if (info == nullptr || info->pool() == nullptr || info->pool()->isBuiltin()) continue;
        return info->pool()->apiVersion();
    }
    return const_cast<ZvmCore*>(this)->getDefaultApiVersion();
}

Namespace* ZvmCore::findPublicNamespace() const {
    return publicNamespaces()->nsAt(static_cast<uint32_t>(getApiVersionFromCallStack()));
}

bool ZvmCore::isVersionedNamespaceVisible(const Namespace* ns) const {
    return getApiVersionFromCallStack() >= ns->apiVersion();
}

Namespace* ZvmCore::getVersionedNamespace(Namespace* ns, int32_t apiIndex) {
    if (ns->kind() != NamespaceKind::Public || !isVersionedURI(ns->uri())) return ns;
    const uintptr_t key = ns->uriAndKind();
    int32_t slot = findNamespaceSlot(
        key, [&](Namespace* entry) { return entry->uriAndKind() == key && entry->apiVersion() == apiIndex; });
    if (m_namespaceTable[slot] != 0) return reinterpret_cast<Namespace*>(m_namespaceTable[slot]);
    return internNamespace(
        newNamespaceWithPrefixRule(ns->uri(), static_cast<uint32_t>(ns->kind()), apiVersion(apiIndex)));
}

void ZvmCore::addVersionedURIs(const char* const* uris) {
    for (; *uris != nullptr; ++uris) m_versionedURIs->table().add(internConstantString(*uris)->toAtom(), kTrueAtom);
}

bool ZvmCore::isVersionedURI(String* uri) const {
    return uri != nullptr && uri->isInterned() && m_versionedURIs->table().contains(uri->toAtom());
}

bool ZvmCore::parseApiVersionSuffix(ZvmCore* core, String** name, int32_t* apiIndex) {
    String* s = *name;
    if (s == nullptr || s->length() == 0) return false;
    char16_t last = s->charAt(s->length() - 1);
    if (last < kFirstApiMarker || last >= kFirstApiMarker + kApiVersionCount) return false;
    *apiIndex = last - kFirstApiMarker;
    *name = core->internSubstring(s, 0, s->length() - 1);
    return true;
}

void ZvmCore::setDxns(MethodFrame* frame, String* uri) {
    frame->dxns = newPublicNamespaceForCallStack(uri);
    frame->envOrContext |= MethodFrame::kHasDxns;
}

void ZvmCore::setDxnsLate(MethodFrame* frame, Atom uri) { setDxns(frame, intern(uri)); }
