#pragma once
// Namespaces qualify every name of the script VM: a URI with a kind, a prefix and the API version
// it belongs to. The core's factories and the ABC loader make them; a namespace travels as an
// atom with tag 3. NamespaceSet is the list of namespaces a multiname searches.

#include <cstdint>

#include "vm/core/Atom.h"
#include "vm/memory/GCObject.h"
#include "vm/memory/RCObject.h"

class String;

enum class NamespaceKind : uint32_t {
    Public = 0,
    Protected = 1,
    PackageInternal = 2,
    Private = 3,
    Explicit = 4,
    StaticProtected = 5,
};

class Namespace : public zvm::RCObject {
public:
    static constexpr uintptr_t kKindMask = 7;

    // prefix goes through the counting atom barrier; uri gains a counted reference.
    Namespace(Atom prefix, String* uri, NamespaceKind kind, int32_t apiVersion);
    ~Namespace() override;
    Namespace(const Namespace&) = delete;
    Namespace& operator=(const Namespace&) = delete;

    Atom prefix() const { return m_prefix; }
    String* uri() const { return reinterpret_cast<String*>(m_uriAndKind & ~kKindMask); }
    NamespaceKind kind() const { return static_cast<NamespaceKind>(m_uriAndKind & kKindMask); }
    uintptr_t uriAndKind() const { return m_uriAndKind; }
    int32_t apiVersion() const { return m_apiVersion; }
    Atom atom() const { return reinterpret_cast<Atom>(this) | kNamespaceType; }

    // Public kind and the empty URI.
    bool isPublic() const;
    // The prefix is an interned, non-empty string.
    bool hasPrefix() const;
    // A namespace without a prefix (a private one) equals only itself; others compare their
    // URI object, kind and API version.
    bool equals(const Namespace* other) const;

    // The for-in protocol over the two properties: "uri" at index 1, "prefix" at index 2.
    static int32_t nextNameIndex(int32_t index) { return index < 2 ? index + 1 : 0; }
    Atom nextName(int32_t index) const;
    Atom nextValue(int32_t index) const;

    bool gcTrace(zvm::GC* gc, size_t cursor) override;

private:
    Atom m_prefix = kEmptyAtom;
    uintptr_t m_uriAndKind = 0;
    int32_t m_apiVersion = 0;
};

class NamespaceSet : public zvm::GCTraceableObject {
public:
    // Room for count members, all empty; the caller fills them with set().
    static NamespaceSet* create(zvm::GC* gc, uint32_t count);
    static NamespaceSet* createSingle(zvm::GC* gc, Namespace* ns);
    ~NamespaceSet() override;
    NamespaceSet(const NamespaceSet&) = delete;
    NamespaceSet& operator=(const NamespaceSet&) = delete;

    uint32_t count() const { return m_countAndFlag >> 1; }
    // Some member is public (Namespace::isPublic).
    bool containsAnyPublic() const { return (m_countAndFlag & 1) != 0; }
    Namespace* nsAt(uint32_t index) const { return m_namespaces[index]; }
    // Stores a member with a counted reference and notes a public one.
    void set(uint32_t index, Namespace* ns);

    bool gcTrace(zvm::GC* gc, size_t cursor) override;

private:
    explicit NamespaceSet(uint32_t count) : m_countAndFlag(count << 1) {}

    uint32_t m_countAndFlag;
    Namespace* m_namespaces[1] = {};
};
