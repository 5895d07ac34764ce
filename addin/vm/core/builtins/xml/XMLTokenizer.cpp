#include "vm/core/builtins/xml/XMLTokenizer.h"

#include <cstring>
#include <new>
#include <string>

#include "vm/core/CompatFlags.h"
#include "vm/core/String.h"
#include "vm/core/ZvmCore.h"

namespace {

bool isSpace(char16_t c) { return c == 0x20 || c == 0x09 || c == 0x0A || c == 0x0D; }

// The named references the scanner knows; any other name is copied as written.
struct Entity {
    const char16_t* name;
    char16_t unit;
};
constexpr Entity kEntities[] = {
    {u"amp", 0x26}, {u"quot", 0x22}, {u"apos", 0x27}, {u"lt", 0x3C}, {u"gt", 0x3E}, {u"nbsp", 0xA0},
};

// -1 when the name is not a valid character reference.
int32_t characterReference(const std::u16string& name) {
    bool hex = name.size() >= 3 && name[1] == u'x';
    uint32_t value = 0;
    for (size_t i = hex ? 2 : 1; i < name.size(); ++i) {
        char16_t c = name[i];
        uint32_t digit;
        if (c >= u'0' && c <= u'9') {
            digit = c - u'0';
        } else if (hex && c >= u'a' && c <= u'f') {
            digit = c - u'a' + 10;
        } else if (hex && c >= u'A' && c <= u'F') {
            digit = c - u'A' + 10;
        } else {
            return -1;
        }
        value = value * (hex ? 16 : 10) + digit;
        if (value > 0xFFFF) return -1;
    }
    return static_cast<int32_t>(value);
}

int32_t namedReference(const std::u16string& name) {
    for (const Entity& e : kEntities) {
        if (name == e.name) return e.unit;
    }
    return -1;
}

}  // namespace

XMLTag::XMLTag(ZvmCore* core) {
    // Scanned conservatively, so the store stays reachable through this header.
    void* memory = core->gc()->alloc(sizeof(RCList<String>), zvm::kGCZero | zvm::kGCContainsPointers);
    attributes = ::new (memory) RCList<String>(core->gc(), 4);
}

void XMLTag::reset() {
    text = nullptr;
    kind = 0;
    empty = false;
    if (attributes->length() != 0) attributes->clear();
}

bool XMLTag::nextAttribute(uint32_t& index, String*& name, String*& value) const {
    // Pairs only: an index past the last name reads no value beyond the list.
    if (index + 1 >= attributes->length()) return false;
    name = attributes->get(index);
    value = attributes->get(index + 1);
    index += 2;
    return true;
}

XMLTokenizer::XMLTokenizer(ZvmCore* core, String* text) : m_core(core), m_input(text) {
    if (!core->currentBugCompatibility().has(CompatFlags::xmlKeepsTextAfterNul)) {
        int32_t nul = text->indexOfCharCode(0, 0, text->length());
        if (nul >= 0) m_input = nul == 0 ? core->emptyString() : text->substring(0, nul);
    }
    m_length = m_input->length();
}

bool XMLTokenizer::startsWith(int32_t i, const char* text) const {
    auto n = static_cast<int32_t>(std::strlen(text));
    return i <= m_length - n && m_input->matchesLatin1(text, n, i);
}

int32_t XMLTokenizer::find(const char* text, int32_t start) const {
    if (start > m_length) return -1;
    return m_input->indexOfLatin1(text, static_cast<int32_t>(std::strlen(text)), start, m_length);
}

String* XMLTokenizer::unescapeRange(int32_t start, int32_t end, bool intern) {
    if (start >= end) return m_core->emptyString();
    int32_t amp = m_input->indexOfCharCode(u'&', start, end);
    if (amp < 0) return intern ? m_core->internSubstring(m_input, start, end) : m_input->substring(start, end);
    std::u16string out;
    int32_t i = start;
    while (i < end) {
        char16_t c = at(i);
        if (c != u'&') {
            out.push_back(c);
            ++i;
            continue;
        }
        int32_t semicolon = m_input->indexOfCharCode(u';', i + 1, end);
        if (semicolon < 0) {
            for (; i < end; ++i) out.push_back(at(i));
            break;
        }
        std::u16string name;
        for (int32_t k = i + 1; k < semicolon; ++k) name.push_back(at(k));
        int32_t unit = -1;
        if (name.size() >= 2) {
            if (name[0] == u'#') {
                unit = characterReference(name);
            } else if (name.size() <= 4) {
                unit = namedReference(name);
            }
        }
        if (unit >= 0) {
            out.push_back(static_cast<char16_t>(unit));
        } else {
            for (int32_t k = i; k <= semicolon; ++k) out.push_back(at(k));
        }
        i = semicolon + 1;
    }
    String* s = m_core->newStringUTF16(out.data(), static_cast<int32_t>(out.size()));
    return intern ? m_core->internString(s) : s;
}

void XMLTokenizer::setIgnoreWhitespace(bool flag) {
    skipWhitespace = flag;
    position = 0;
}

int32_t XMLTokenizer::getNext(XMLTag& tag) {
    tag.reset();
    if (position >= m_length) return kEndOfInput;
    if (skipWhitespace) {
        while (position < m_length && isSpace(at(position))) ++position;
        if (position >= m_length) return kEndOfInput;
    }
    const int32_t b = position;
    if (at(b) != u'<') {
        int32_t next = m_input->indexOfCharCode(u'<', b + 1, m_length);
        if (next < 0) next = m_length;
        int32_t start = b;
        int32_t end = next;
        position = next;
        String* text = unescapeRange(start, end, false);
        if (skipWhitespace && trimText) {
            int32_t first = 0;
            int32_t last = text->length();
            while (first < last && isSpace(text->charAt(first))) ++first;
            while (last > first && isSpace(text->charAt(last - 1))) --last;
            if (first != 0 || last != text->length()) text = text->substring(first, last);
        }
        tag.text = text;
        tag.kind = kTextToken;
        return kToken;
    }
    // Markup that runs between an opening and a closing text.
    auto section = [&](int32_t open, const char* close, int32_t textStart, int32_t kind, int32_t failure) {
        int32_t end = find(close, b + open);
        if (end < 0) return failure;
        tag.text = m_input->substring(textStart, end);
        tag.kind = kind;
        position = end + static_cast<int32_t>(std::strlen(close));
        return static_cast<int32_t>(kToken);
    };
    if (startsWith(b, "<?xml ")) return section(6, "?>", b + 2, kDeclarationToken, kUnterminatedDeclaration);
    if (startsWith(b, "<!DOCTYPE")) {
        int32_t depth = 0;
        for (int32_t i = b + 1; i < m_length; ++i) {
            char16_t c = at(i);
            if (c == u'<') {
                ++depth;
            } else if (c == u'>') {
                if (depth == 0) {
                    tag.text = m_input->substring(b, i + 1);
                    tag.kind = kDoctypeToken;
                    position = i + 1;
                    return kToken;
                }
                --depth;
            }
        }
        return kUnterminatedDoctype;
    }
    if (startsWith(b, "<![CDATA[")) return section(9, "]]>", b + 9, kCDataToken, kUnterminatedCData);
    if (startsWith(b, "<?")) return section(2, "?>", b + 2, kInstructionToken, kUnterminatedInstruction);
    if (startsWith(b + 1, "!--")) return section(4, "-->", b + 4, kCommentToken, kUnterminatedComment);
    return scanElementTag(tag, b);
}

int32_t XMLTokenizer::scanElementTag(XMLTag& tag, int32_t b) {
    int32_t i = b + 1;
    if (i >= m_length) return kMalformedTag;
    auto endsTag = [&](int32_t k) { return at(k) == u'/' && k + 1 < m_length && at(k + 1) == u'>'; };
    int32_t nameStart = i;
    while (i < m_length && at(i) != u'>' && !isSpace(at(i)) && !endsTag(i)) ++i;
    if (i == nameStart || i >= m_length) {
        position = i;
        return kMalformedTag;
    }
    tag.text = unescapeRange(nameStart, i, true);
    tag.kind = kElementTag;
    for (;;) {
        while (i < m_length && isSpace(at(i))) ++i;
        if (i >= m_length) {
            position = i;
            return kMalformedTag;
        }
        if (endsTag(i)) {
            tag.empty = true;
            position = i + 2;
            return kToken;
        }
        if (at(i) == u'>') {
            position = i + 1;
            return kToken;
        }
        int32_t attrStart = i;
        while (i < m_length && at(i) != u'=' && at(i) != u'>' && !isSpace(at(i)) && !endsTag(i)) ++i;
        if (i >= m_length || i == attrStart) {
            position = i;
            return kMalformedTag;
        }
        int32_t attrEnd = i;
        while (i < m_length && isSpace(at(i))) ++i;
        if (i >= m_length || at(i) != u'=') {
            position = i;
            return kMalformedTag;
        }
        ++i;
        while (i < m_length && isSpace(at(i))) ++i;
        if (i >= m_length || (at(i) != u'"' && at(i) != u'\'')) {
            position = i;
            return kMalformedTag;
        }
        char16_t quote = at(i);
        int32_t valueStart = ++i;
        while (i < m_length && at(i) != quote && at(i) != u'<') ++i;
        if (i >= m_length || at(i) == u'<') {
            position = i;
            return kMalformedAttribute;
        }
        // The name first: both strings are reachable from the list before the next allocation.
        tag.attributes->add(unescapeRange(attrStart, attrEnd, true));
        tag.attributes->add(unescapeRange(valueStart, i, false));
        ++i;
    }
}
