#pragma once
// The name of every property access: a local name plus one namespace or a namespace set, with
// flags for attribute names, names known only at run time and applied generic types. A plain
// value record; a copy held inside a collected object is written with assign() and dropped with
// clear(), so its references are counted and seen by the collector.

#include <cstdint>

class Namespace;
class NamespaceSet;
class String;
class TextWriter;

namespace zvm {
class GC;
}

enum MultinameFlags : int32_t {
    kMultinameAttribute = 0x01,
    kMultinameQualifiedName = 0x02,
    kMultinameRuntimeNamespace = 0x04,
    kMultinameRuntimeName = 0x08,
    kMultinameHasNamespaceSet = 0x10,
    kMultinameTypeParameter = 0x20,
};

class Multiname {
public:
    // How format() writes the namespaces.
    enum FormatMode : int32_t { kFull = 0, kNoNamespaceList = 1, kNamespaceListOnly = 2 };

    Multiname() = default;
    Multiname(Namespace* ns, String* name, bool qualified = true);
    Multiname(NamespaceSet* set, String* name);

    // Null means any name.
    String* name() const { return m_name; }
    void setName(String* name) { m_name = name; }
    int32_t flags() const { return m_flags; }
    void setFlags(int32_t flags) { m_flags = flags; }
    int32_t typeParameterIndex() const { return m_typeParameterIndex; }
    void setTypeParameterIndex(int32_t index) { m_typeParameterIndex = index; }

    bool isAttribute() const { return (m_flags & kMultinameAttribute) != 0; }
    bool isQualified() const { return (m_flags & kMultinameQualifiedName) != 0; }
    bool isRuntimeNamespace() const { return (m_flags & kMultinameRuntimeNamespace) != 0; }
    bool isRuntimeName() const { return (m_flags & kMultinameRuntimeName) != 0; }
    bool hasNamespaceSet() const { return (m_flags & kMultinameHasNamespaceSet) != 0; }
    bool isTypeParameter() const { return (m_flags & kMultinameTypeParameter) != 0; }
    bool isAnyName() const { return !isRuntimeName() && m_name == nullptr; }
    bool isAnyNamespace() const { return !isRuntimeNamespace() && !hasNamespaceSet() && m_nsOrSet == nullptr; }

    // The single namespace, or member i of the set (null when the set is null).
    Namespace* getNamespace(uint32_t i = 0) const;
    NamespaceSet* namespaceSet() const { return hasNamespaceSet() ? static_cast<NamespaceSet*>(m_nsOrSet) : nullptr; }
    // One namespace, or the size of the set (0 for a null set).
    uint32_t namespaceCount() const;
    // Clears HasNamespaceSet.
    void setNamespace(Namespace* ns);
    // Sets HasNamespaceSet.
    void setNamespaceSet(NamespaceSet* set);

    // Whether other, a name with one namespace (or the first member of its set), is named by
    // this record; null other stands for a name that is not known.
    bool matches(const Multiname* other) const;

    // Copies all four fields into a record inside a collected object (counted name and
    // namespace, barriered set). The second form names the collector and the container.
    void assign(const Multiname& from);
    void assign(zvm::GC* gc, void* container, const Multiname& from);
    // Releases the references of a record inside a collected object and zeroes it.
    void clear();

    void format(TextWriter& writer, FormatMode mode = kFull) const;
    // "uri::name" for a public namespace with a URI, else the bare name.
    static void formatQualified(TextWriter& writer, const Namespace* ns, const String* name);
    static void formatName(TextWriter& writer, const Namespace* ns, const String* name, bool attribute,
                           bool hideNonPublic);

    // Traced by the collected object that embeds the record.
    void gcTrace(zvm::GC* gc) const;

private:
    String* m_name = nullptr;
    void* m_nsOrSet = nullptr;
    int32_t m_flags = 0;
    int32_t m_typeParameterIndex = 0;
};
