#include "vm/core/Multiname.h"

#include "vm/core/Namespace.h"
#include "vm/core/String.h"
#include "vm/core/TextWriter.h"
#include "vm/memory/GC.h"

Multiname::Multiname(Namespace* ns, String* name, bool qualified)
    : m_name(name), m_nsOrSet(ns), m_flags(qualified ? kMultinameQualifiedName : 0) {}

Multiname::Multiname(NamespaceSet* set, String* name)
    : m_name(name), m_nsOrSet(set), m_flags(kMultinameHasNamespaceSet) {}

Namespace* Multiname::getNamespace(uint32_t i) const {
    if (!hasNamespaceSet()) return static_cast<Namespace*>(m_nsOrSet);
    NamespaceSet* set = namespaceSet();
    return set != nullptr && i < set->count() ? set->nsAt(i) : nullptr;
}

uint32_t Multiname::namespaceCount() const {
    if (!hasNamespaceSet()) return 1;
    NamespaceSet* set = namespaceSet();
    return set != nullptr ? set->count() : 0;
}

void Multiname::setNamespace(Namespace* ns) {
    m_flags &= ~kMultinameHasNamespaceSet;
    m_nsOrSet = ns;
}

void Multiname::setNamespaceSet(NamespaceSet* set) {
    m_flags |= kMultinameHasNamespaceSet;
    m_nsOrSet = set;
}

namespace {

bool sameUriAndKind(const Namespace* a, const Namespace* b) {
    return a->kind() == b->kind() && String::equalsOrBothNull(a->uri(), b->uri());
}

}  // namespace

bool Multiname::matches(const Multiname* other) const {
    if (other != nullptr && other->isAttribute() != isAttribute()) return false;
    if (isAnyName()) {
        if (!isQualified()) return true;
    } else if (other == nullptr || other->name() != m_name) {
        return false;
    }
    if (isAnyNamespace()) return true;
    if (other == nullptr) return false;
    const Namespace* wanted = other->getNamespace(0);
    if (wanted == nullptr) return false;
    uint32_t count = namespaceCount();
    for (uint32_t i = 0; i < count; ++i) {
        const Namespace* ns = getNamespace(i);
        if (ns != nullptr && sameUriAndKind(ns, wanted)) return true;
    }
    return false;
}

void Multiname::assign(const Multiname& from) {
    zvm::GC::writeBarrierRCSlot(reinterpret_cast<void**>(&m_name), from.m_name);
    if (hasNamespaceSet() != from.hasNamespaceSet()) {
        // Drop the old reference the way its kind holds it before the slot changes kind.
        if (hasNamespaceSet()) {
            m_nsOrSet = nullptr;
        } else {
            zvm::GC::clearRCSlot(&m_nsOrSet);
        }
    }
    if (from.hasNamespaceSet()) {
        zvm::GC::writeBarrierSlot(&m_nsOrSet, from.m_nsOrSet);
    } else {
        zvm::GC::writeBarrierRCSlot(&m_nsOrSet, from.m_nsOrSet);
    }
    m_flags = from.m_flags;
    m_typeParameterIndex = from.m_typeParameterIndex;
}

void Multiname::assign(zvm::GC* gc, void* container, const Multiname& from) {
    gc->writeBarrierRC(container, reinterpret_cast<void**>(&m_name), from.m_name);
    if (hasNamespaceSet() != from.hasNamespaceSet()) {
        if (hasNamespaceSet()) {
            m_nsOrSet = nullptr;
        } else {
            zvm::GC::clearRCSlot(&m_nsOrSet);
        }
    }
    if (from.hasNamespaceSet()) {
        gc->writeBarrier(container, &m_nsOrSet, from.m_nsOrSet);
    } else {
        gc->writeBarrierRC(container, &m_nsOrSet, from.m_nsOrSet);
    }
    m_flags = from.m_flags;
    m_typeParameterIndex = from.m_typeParameterIndex;
}

void Multiname::clear() {
    zvm::GC::clearRCSlot(reinterpret_cast<void**>(&m_name));
    if (hasNamespaceSet()) {
        m_nsOrSet = nullptr;
    } else {
        zvm::GC::clearRCSlot(&m_nsOrSet);
    }
    m_flags = 0;
    m_typeParameterIndex = 0;
}

void Multiname::gcTrace(zvm::GC* gc) const {
    gc->markItem(m_name);
    gc->markItem(m_nsOrSet);
}

namespace {

void writeNamespaceText(TextWriter& writer, const Namespace* ns) {
    if (ns == nullptr) return;
    if (ns->isPublic()) {
        writer.writeCString("public");
    } else {
        writer.writeString(ns->uri());
    }
}

// A public namespace with the empty URI qualifies nothing in text.
bool writesQualifier(const Namespace* ns) { return ns != nullptr && !ns->isPublic(); }

}  // namespace

void Multiname::format(TextWriter& writer, FormatMode mode) const {
    const char* attribute = isAttribute() ? "@" : "";
    if (isAnyNamespace()) {
        writer.writeCString(attribute).writeCString("*::");
    } else if (isRuntimeNamespace()) {
        writer.writeCString(attribute).writeCString("[]::");
    } else if ((hasNamespaceSet() && namespaceCount() != 1) || !isQualified()) {
        if (mode == kFull) writer.writeCString(attribute).writeCString("{");
        if (mode == kFull || mode == kNamespaceListOnly) {
            uint32_t count = namespaceCount();
            for (uint32_t i = 0; i < count; ++i) {
                if (i != 0) writer.writeCString(",");
                writeNamespaceText(writer, getNamespace(i));
            }
        }
        if (mode == kNamespaceListOnly) return;
        if (mode == kFull) writer.writeCString("}::");
    } else {
        const Namespace* ns = getNamespace(0);
        if (writesQualifier(ns)) writer.writeString(ns->uri()).writeCString("::");
        writer.writeCString(attribute);
    }
    if (isRuntimeName()) {
        writer.writeCString("[]");
    } else if (m_name == nullptr) {
        writer.writeCString("*");
    } else {
        writer.writeString(m_name);
    }
}

void Multiname::formatQualified(TextWriter& writer, const Namespace* ns, const String* name) {
    if (ns != nullptr && ns->kind() == NamespaceKind::Public && ns->uri() != nullptr && ns->uri()->length() != 0) {
        writer.writeString(ns->uri()).writeCString("::");
    }
    writer.writeString(name);
}

void Multiname::formatName(TextWriter& writer, const Namespace* ns, const String* name, bool attribute,
                           bool hideNonPublic) {
    bool hidden = hideNonPublic && ns != nullptr && ns->kind() != NamespaceKind::Public;
    if (writesQualifier(ns) && !hidden) {
        if (attribute) writer.writeCString("@");
        writer.writeString(ns->uri()).writeCString("::");
    }
    writer.writeString(name);
}
