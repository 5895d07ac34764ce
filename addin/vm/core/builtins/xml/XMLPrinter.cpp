#include "vm/core/builtins/xml/XMLPrinter.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "vm/core/Namespace.h"
#include "vm/core/String.h"
#include "vm/core/XMLTreeNode.h"
#include "vm/core/ZvmCore.h"
#include "vm/memory/GCHeap.h"

namespace {

constexpr int32_t kPrefixLetters = 26;

String* prefixString(const Namespace* ns) {
    Atom p = ns->prefix();
    if (atomKind(p) != kStringType || atomIsNull(p)) return nullptr;
    return static_cast<String*>(atomPtr(p));
}

bool hasNonEmptyPrefix(const Namespace* ns) {
    String* p = prefixString(ns);
    return p != nullptr && p->length() != 0;
}

bool samePrefix(const Namespace* a, const Namespace* b) {
    if (a->prefix() == b->prefix()) return true;
    String* pa = prefixString(a);
    String* pb = prefixString(b);
    return pa != nullptr && pb != nullptr && pa->equals(*pb);
}

RCList<Namespace>* newScratchList(ZvmCore* core) {
    // Scanned conservatively: the native stack keeps the header, the header its store.
    void* memory = core->gc()->alloc(sizeof(RCList<Namespace>), zvm::kGCZero | zvm::kGCContainsPointers);
    return ::new (memory) RCList<Namespace>(core->gc(), 4);
}

void truncate(RCList<Namespace>* list, uint32_t length) {
    while (list->length() > length) list->removeLast();
}

// The text in UTF-16 units as they stand: a unit the printer copies (a NUL in a comment, a lone
// surrogate) reads back unchanged. The printer walks the tree twice: the first walk only counts
// the units and sees whether they all fit in bytes, the second writes them straight into a string
// of that size. Pretty printing indents each level by its depth, so a deep value's text grows
// with the square of its depth; nothing but the result ever holds it.
class UnitWriter {
public:
    void writeChar(char16_t c) {
        if (counting()) {
            count(1, c);
        } else if (m_at < m_length) {
            put(m_at++, c);
        }
    }
    void writeBlanks(int32_t n) {
        if (n <= 0) return;
        if (counting()) {
            count(n, u' ');
            return;
        }
        const int64_t end = std::min<int64_t>(m_at + n, m_length);
        if (m_out16 != nullptr) {
            std::fill(m_out16 + m_at, m_out16 + end, u' ');
        } else {
            std::memset(m_out8 + m_at, ' ', static_cast<size_t>(end - m_at));
        }
        m_at = end;
    }
    void writeCString(const char* text) {
        for (; *text != 0; ++text) writeChar(static_cast<unsigned char>(*text));
    }
    void writeString(const String* s) {
        const int32_t n = s != nullptr ? s->length() : 0;
        if (n == 0) return;
        if (s->is8Bit()) {
            const uint8_t* chars = s->chars8();
            if (counting()) {
                m_all7 = m_all7 && (s->is7Bit() || std::all_of(chars, chars + n, [](uint8_t c) { return c < 0x80; }));
                m_length += n;
            } else if (m_out8 != nullptr) {
                const int64_t end = std::min<int64_t>(m_at + n, m_length);
                std::memcpy(m_out8 + m_at, chars, static_cast<size_t>(end - m_at));
                m_at = end;
            } else {
                for (int32_t i = 0; i < n; ++i) writeChar(chars[i]);
            }
            return;
        }
        const char16_t* units = s->chars16();
        for (int32_t i = 0; i < n; ++i) writeChar(units[i]);
    }

    // Ends the counting walk: the next walk writes the counted text into a new string.
    void startWriting(ZvmCore* core) {
        if (m_length > String::kMaxLength) zvm::GCHeap::signalObjectTooLarge();
        if (m_length <= 1) {
            // Texts this short may be shared strings: made the ordinary way.
            m_out16 = &m_short;
        } else {
            m_result = String::createDynamic(core->gc(), nullptr, static_cast<int32_t>(m_length),
                                             m_wide ? String::k16 : String::k8, m_all7, 0);
            if (m_wide) {
                m_out16 = const_cast<char16_t*>(m_result->chars16());
            } else {
                m_out8 = const_cast<uint8_t*>(m_result->chars8());
            }
        }
        m_writing = true;
    }
    String* result(ZvmCore* core) const {
        if (m_result != nullptr) return m_result;
        return core->newStringUTF16(&m_short, static_cast<int32_t>(m_length));
    }

private:
    bool counting() const { return !m_writing; }
    void count(int64_t n, char16_t c) {
        m_length += n;
        m_wide = m_wide || c > 0xFF;
        m_all7 = m_all7 && c < 0x80;
    }
    void put(int64_t at, char16_t c) {
        if (m_out16 != nullptr) {
            m_out16[at] = c;
        } else {
            m_out8[at] = static_cast<uint8_t>(c);
        }
    }

    bool m_writing = false;
    int64_t m_length = 0;
    bool m_wide = false;
    bool m_all7 = true;
    int64_t m_at = 0;
    // Held on the stack, where the collector sees it, until the caller has it.
    String* m_result = nullptr;
    uint8_t* m_out8 = nullptr;
    char16_t* m_out16 = nullptr;
    char16_t m_short = 0;
};

class Printer {
public:
    Printer(ZvmCore* core, const XMLSettings& settings)
        : m_core(core), m_settings(settings), m_pretty(settings.prettyPrinting && settings.prettyIndent >= 0),
          m_list(newScratchList(core)), m_scope(newScratchList(core)) {}

    // Counts, then writes: both walks make the same declarations in the same order.
    String* print(const XMLTreeNode* root) {
        walk(root);
        m_writer.startWriting(m_core);
        m_list->clear();
        m_scope->clear();
        walk(root);
        return m_writer.result(m_core);
    }

private:
    void walk(const XMLTreeNode* root) {
        emit(root, 0, 0);
        while (!m_frames.empty()) {
            const size_t top = m_frames.size() - 1;
            Frame f = m_frames[top];
            if (f.next < f.node->numChildren()) {
                const XMLTreeNode* child = f.node->childAt(m_frames[top].next++);
                if (child == nullptr) continue;
                // Declarations made for an earlier sibling are not in scope of this one.
                truncate(m_list, f.childBase);
                if (f.indentChildren && m_pretty) m_writer.writeChar('\n');
                emit(child, f.childIndent, f.childSegment);
                continue;
            }
            if (f.indentChildren && m_pretty) {
                m_writer.writeChar('\n');
                blanks(f.indent);
            }
            m_writer.writeCString("</");
            writeQualified(f.prefix, f.node->localName());
            m_writer.writeChar('>');
            m_frames.pop_back();
        }
    }

    struct Frame {
        const XMLTreeNode* node;
        int32_t indent;
        int32_t childIndent;
        uint32_t childSegment;
        uint32_t childBase;
        uint32_t next;
        bool indentChildren;
        String* prefix;
    };

    void blanks(int32_t n) { m_writer.writeBlanks(n); }
    void writeRaw(const String* s) { m_writer.writeString(s); }
    void writeQualified(const String* prefix, const String* local) {
        if (prefix != nullptr && prefix->length() != 0) {
            writeRaw(prefix);
            m_writer.writeChar(':');
        }
        writeRaw(local);
    }

    // The first entry of list[segment..] for uri; for an attribute in a namespace, only an entry
    // with a prefix, since an unprefixed attribute is in no namespace.
    Namespace* lookup(uint32_t segment, const String* uri, bool attribute) {
        for (uint32_t i = segment, n = m_list->length(); i < n; ++i) {
            Namespace* ns = m_list->get(i);
            if (!ns->uri()->equals(*uri)) continue;
            if (attribute && uri->length() != 0 && !hasNonEmptyPrefix(ns)) continue;
            // A prefix bound to no URI is never declared, so no name may print with it.
            if (uri->length() == 0 && hasNonEmptyPrefix(ns)) continue;
            return ns;
        }
        return nullptr;
    }

    // The namespace a name prints with: found in the list, or generated and added to it.
    Namespace* namespaceFor(uint32_t segment, const XMLTreeNode* node, bool attribute) {
        Namespace* own = node->nameNamespace();
        String* uri = own != nullptr ? own->uri() : m_core->emptyString();
        if (Namespace* found = lookup(segment, uri, attribute)) {
            if (found->prefix() != kUndefinedAtom) return found;
        }
        if (uri->length() == 0) return nullptr;
        // The XML namespace is bound to "xml" everywhere and may be declared for no other prefix.
        if (uri->equals(*m_core->constantString(kXmlNamespaceUriString))) {
            String* xml = m_core->constantString(kXmlString);
            return new (m_core->gc()) Namespace(xml->toAtom(), uri, NamespaceKind::Public, ZvmCore::kUnversioned);
        }
        auto* plain = new (m_core->gc()) Namespace(kUndefinedAtom, uri, NamespaceKind::Public, ZvmCore::kUnversioned);
        Namespace* made = XMLPrinter::generatePrefix(m_core, plain, m_list, segment, !attribute);
        if (made != nullptr) m_list->add(made);
        return made;
    }

    void emit(const XMLTreeNode* node, int32_t indent, uint32_t segment) {
        if (m_pretty) blanks(indent);
        switch (node->getClass()) {
        case XMLTreeNode::kText: m_writer.writeString(m_core->EscapeElementValue(node->getValue(), m_pretty)); return;
        case XMLTreeNode::kCData:
            m_writer.writeCString("<![CDATA[");
            writeRaw(node->getValue());
            m_writer.writeCString("]]>");
            return;
        case XMLTreeNode::kAttribute: writeAttributeValue(node->getValue()); return;
        case XMLTreeNode::kComment:
            m_writer.writeCString("<!--");
            writeRaw(node->getValue());
            m_writer.writeCString("-->");
            return;
        case XMLTreeNode::kInstruction:
            m_writer.writeCString("<?");
            if (String* target = node->localName()) {
                writeRaw(target);
                m_writer.writeChar(' ');
            }
            writeRaw(node->getValue());
            m_writer.writeCString("?>");
            return;
        default: break;
        }
        // a. The declarations in scope that the printed ancestors have not made.
        const uint32_t mark = m_list->length();
        m_scope->clear();
        if (m_frames.empty()) {
            XMLTreeNode::buildInScopeNamespaces(m_core, node, m_scope);
        } else {
            // Below the first element every declaration of the ancestors is already in the list
            // (or shadowed there), so only the element's own can add to it.
            for (uint32_t i = 0, n = node->numNamespaces(); i < n; ++i) {
                Namespace* ns = node->getNamespaces()->get(i);
                bool known = false;
                for (uint32_t j = 0, m = m_scope->length(); j < m && !known; ++j) {
                    known = samePrefix(m_scope->get(j), ns);
                }
                if (!known) m_scope->add(ns);
            }
        }
        for (uint32_t i = 0, n = m_scope->length(); i < n; ++i) {
            Namespace* ns = m_scope->get(i);
            bool known = false;
            for (uint32_t j = segment, m = m_list->length(); j < m && !known; ++j) {
                Namespace* held = m_list->get(j);
                known = held->uri()->equals(*ns->uri()) && samePrefix(held, ns);
            }
            if (!known) m_list->add(ns);
        }
        // b., c. The element's namespace, then each attribute's.
        Namespace* elementNs = namespaceFor(segment, node, false);
        String* prefix = elementNs != nullptr ? prefixString(elementNs) : nullptr;
        for (uint32_t i = 0, n = node->numAttributes(); i < n; ++i) {
            if (node->getAttributeAt(i)->localName() != nullptr) namespaceFor(segment, node->getAttributeAt(i), true);
        }
        // d., e., f.
        m_writer.writeChar('<');
        writeQualified(prefix, node->localName());
        for (uint32_t i = 0, n = node->numAttributes(); i < n; ++i) {
            const XMLTreeNode* attribute = node->getAttributeAt(i);
            if (attribute->localName() == nullptr) continue;
            Namespace* ns = namespaceFor(segment, attribute, true);
            m_writer.writeChar(' ');
            writeQualified(ns != nullptr ? prefixString(ns) : nullptr, attribute->localName());
            m_writer.writeCString("=\"");
            writeAttributeValue(attribute->getValue());
            m_writer.writeChar('"');
        }
        // An element printed inside one that binds the default prefix undoes that binding where
        // it declares the empty URI itself; otherwise a reader puts it in the outer namespace.
        bool defaultBoundAbove = false;
        for (uint32_t i = segment; i < mark && !defaultBoundAbove; ++i) {
            Namespace* ns = m_list->get(i);
            String* p = prefixString(ns);
            defaultBoundAbove = p != nullptr && p->length() == 0 && ns->uri()->length() != 0;
        }
        for (uint32_t i = mark, n = m_list->length(); i < n; ++i) {
            Namespace* ns = m_list->get(i);
            if (ns->uri()->length() == 0) {
                String* p = prefixString(ns);
                if (defaultBoundAbove && p != nullptr && p->length() == 0) m_writer.writeCString(" xmlns=\"\"");
                continue;
            }
            m_writer.writeCString(" xmlns");
            if (hasNonEmptyPrefix(ns)) {
                m_writer.writeChar(':');
                writeRaw(prefixString(ns));
            }
            m_writer.writeCString("=\"");
            // Escaped like any attribute value, so a URI with a quote or an ampersand reads back.
            writeAttributeValue(ns->uri());
            m_writer.writeChar('"');
        }
        const uint32_t children = node->numChildren();
        if (children == 0) {
            m_writer.writeCString("/>");
            return;
        }
        m_writer.writeChar('>');
        const XMLTreeNode* only = node->childAt(0);
        bool indentChildren = children > 1 || (only != nullptr && (only->getClass() & 0x0C) == 0);
        int32_t childIndent = indentChildren && m_settings.prettyPrinting ? indent + m_settings.prettyIndent : 0;
        // i. The children's list: the outer entries not redeclared here, then this element's.
        const uint32_t childSegment = m_list->length();
        for (uint32_t i = segment; i < mark; ++i) {
            Namespace* outer = m_list->get(i);
            bool redeclared = false;
            for (uint32_t j = mark; j < childSegment && !redeclared; ++j)
                redeclared = samePrefix(m_list->get(j), outer);
            if (!redeclared) m_list->add(outer);
        }
        for (uint32_t i = mark; i < childSegment; ++i) m_list->add(m_list->get(i));
        m_frames.push_back(Frame{node, indent, childIndent, childSegment, m_list->length(), 0, indentChildren, prefix});
    }

    void writeAttributeValue(String* value) {
        if (value == nullptr) value = m_core->emptyString();
        m_writer.writeString(m_core->EscapeAttributeValue(value->toAtom()));
    }

    ZvmCore* m_core;
    const XMLSettings& m_settings;
    const bool m_pretty;
    UnitWriter m_writer;
    RCList<Namespace>* m_list;
    RCList<Namespace>* m_scope;
    std::vector<Frame> m_frames;
};

}  // namespace

Namespace* XMLPrinter::generatePrefix(ZvmCore* core, const Namespace* ns, const RCList<Namespace>* list, uint32_t from,
                                      bool allowDefault) {
    auto used = [&](const char16_t* prefix, int32_t length) {
        for (uint32_t i = from, n = list->length(); i < n; ++i) {
            String* p = prefixString(list->get(i));
            if (p != nullptr && p->equalsUTF16(prefix, length)) return true;
        }
        return false;
    };
    if (allowDefault && !used(u"", 0)) {
        return new (core->gc())
            Namespace(core->emptyString()->toAtom(), ns->uri(), NamespaceKind::Public, ZvmCore::kUnversioned);
    }
    char16_t prefix[3];
    for (int32_t a = 0; a < kPrefixLetters; ++a) {
        for (int32_t b = 0; b < kPrefixLetters; ++b) {
            for (int32_t c = 0; c < kPrefixLetters; ++c) {
                prefix[0] = static_cast<char16_t>(u'a' + a);
                prefix[1] = static_cast<char16_t>(u'a' + b);
                prefix[2] = static_cast<char16_t>(u'a' + c);
                if (used(prefix, 3)) continue;
                String* p = core->internStringUTF16(prefix, 3);
                return new (core->gc()) Namespace(p->toAtom(), ns->uri(), NamespaceKind::Public, ZvmCore::kUnversioned);
            }
        }
    }
    return nullptr;
}

String* XMLPrinter::toXMLString(ZvmCore* core, const XMLTreeNode* node, const XMLSettings& settings) {
    Printer printer(core, settings);
    return printer.print(node);
}

String* XMLPrinter::toString(ZvmCore* core, const XMLTreeNode* node, const XMLSettings& settings) {
    uint32_t kind = node->getClass();
    if ((kind & (XMLTreeNode::kAttribute | XMLTreeNode::kText | XMLTreeNode::kCData)) != 0) {
        return node->getValue() != nullptr ? node->getValue() : core->emptyString();
    }
    if (!node->hasSimpleContent()) return toXMLString(core, node, settings);
    String* result = core->emptyString();
    for (uint32_t i = 0, n = node->numChildren(); i < n; ++i) {
        const XMLTreeNode* child = node->childAt(i);
        if (child == nullptr || (child->getClass() & XMLTreeNode::kCommentOrInstruction) != 0) continue;
        result = core->concatStrings(result, toString(core, child, settings));
    }
    return result;
}
