#include "core/XMLParser2.h"

#include <cstring>

#include "core/UTFConversion.h"
#include "core/XMLScan.h"
#include "platform/PlatformEncoding.h"
#include "platform/PlayerTrace.h"
#include "vm/memory/SystemAlloc.h"

namespace {

constexpr uint32_t kByteLimit = 256;
constexpr char16_t kNoBreakSpace = 0xA0;

struct NamedEntity {
    const char* name;
    char16_t unit;
};
constexpr NamedEntity kEntities[] = {
    {"amp", '&'}, {"apos", '\''}, {"gt", '>'}, {"lt", '<'}, {"nbsp", kNoBreakSpace}, {"quot", '"'},
};

char16_t* CopyRange(const char16_t* begin, const char16_t* end) {
    const size_t length = static_cast<size_t>(end - begin);
    auto* copy = static_cast<char16_t*>(zvm::systemAlloc((length + 1) * sizeof(char16_t), zvm::kSystemAllocMayFail));
    if (copy == nullptr) return nullptr;
    std::memcpy(copy, begin, length * sizeof(char16_t));
    copy[length] = 0;
    return copy;
}

bool LookUpEntity(const char16_t* name, const char16_t* end, char16_t* unit) {
    for (const NamedEntity& entity : kEntities) {
        const size_t length = std::strlen(entity.name);
        if (static_cast<size_t>(end - name) == length && XMLScan::HasPrefix(name, entity.name)) {
            *unit = entity.unit;
            return true;
        }
    }
    return false;
}

// The units of a character reference through the code page: its bytes, to UTF-8, to UTF-16.
// At most room units are written (decoding works in place).
size_t CodePageUnits(uint32_t value, char16_t* out, size_t room) {
    char text[3] = {};
    int count = 0;
    if (value >= kByteLimit) text[count++] = static_cast<char>(value >> 8);
    if (value != 0) text[count++] = static_cast<char>(value & 0xFF);
    char* utf8 = ConvertPlatformToUTF8(text, kTextSystem, true);
    char16_t* units = UTF8ToUTF16Dup(utf8);
    zvm::systemFree(utf8);
    size_t written = 0;
    for (; units != nullptr && units[written] != 0 && written < room; ++written) out[written] = units[written];
    zvm::systemFree(units);
    return written;
}

bool Contains(const char16_t* begin, const char16_t* end, char16_t unit) {
    for (; begin < end; ++begin)
        if (*begin == unit) return true;
    return false;
}

class Emitter {
public:
    Emitter(XMLToken2* token, const XMLParser2& parser) : m_token(token), m_parser(parser) {}

    void Clear() { XMLParser2::ClearToken(m_token); }
    void Empty() { m_token->empty = 1; }

    int Text(int type, const char16_t* begin, const char16_t* end) {
        m_token->type = type;
        m_token->start = static_cast<int32_t>(begin - m_parser.begin);
        m_token->length = static_cast<int32_t>(end - begin);
        if (type == XMLScan::kText) m_token->hasEntities = Contains(begin, end, '&') ? 1 : 0;
        if (type == XMLScan::kElement) m_token->endTag = *begin == '/' ? 1 : 0;
        return XMLScan::kToken;
    }

    int Attribute(const char16_t* nameBegin, const char16_t* nameEnd, const char16_t* valueBegin,
                  const char16_t* valueEnd) {
        char16_t* name = CopyRange(nameBegin, nameEnd);
        char16_t* value = CopyRange(valueBegin, valueEnd);
        auto* attr = static_cast<XMLAttr2*>(zvm::systemAlloc(sizeof(XMLAttr2), zvm::kSystemAllocMayFail));
        if (name == nullptr || value == nullptr || attr == nullptr) {
            zvm::systemFree(name);
            zvm::systemFree(value);
            zvm::systemFree(attr);
            return XMLScan::kOutOfMemory;
        }
        if (Contains(nameBegin, nameEnd, '&')) DecodeXMLEntities16(name, m_parser.version, m_parser.useCodePage != 0);
        if (Contains(valueBegin, valueEnd, '&'))
            DecodeXMLEntities16(value, m_parser.version, m_parser.useCodePage != 0);
        *attr = {m_token->attributes, name, value};
        m_token->attributes = attr;
        return XMLScan::kToken;
    }

private:
    XMLToken2* m_token;
    const XMLParser2& m_parser;
};

}  // namespace

void DecodeXMLEntities16(char16_t* text, int version, bool useCodePage) {
    if (text == nullptr) return;
    char16_t* write = text;
    const char16_t* read = text;
    const char16_t* semicolon = nullptr;
    while (*read != 0) {
        if (*read != '&') {
            *write++ = *read++;
            continue;
        }
        if (semicolon == nullptr || semicolon < read) {
            semicolon = read;
            while (*semicolon != 0 && *semicolon != ';') ++semicolon;
            if (*semicolon == 0) semicolon = nullptr;
        }
        if (semicolon == nullptr) {
            while (*read != 0) *write++ = *read++;
            break;
        }
        const char16_t* name = read + 1;
        char16_t unit = 0;
        uint32_t value = 0;
        if (LookUpEntity(name, semicolon, &unit)) {
            *write++ = unit;
            read = semicolon + 1;
        } else if (XMLScan::ParseCharRef(name, semicolon, &value)) {
            if (version >= XMLScan::kUnicodeVersion && useCodePage)
                write += CodePageUnits(value, write, static_cast<size_t>(semicolon + 1 - write));
            else
                *write++ = static_cast<char16_t>(value);
            read = semicolon + 1;
        } else {
            *write++ = *read++;
        }
    }
    *write = 0;
}

void XMLParser2::SetInput(const char16_t* text, int, int contentVersion, bool useCodepage, bool ignoreWhiteSpace) {
    if (contentVersion <= 0) ZORVEL_ASSERT_FAILED();
    begin = text;
    cursor = text;
    ignoreWhite = ignoreWhiteSpace ? 1 : 0;
    version = contentVersion;
    if (contentVersion >= XMLScan::kUnicodeVersion) useCodePage = useCodepage ? 1 : 0;
}

void XMLParser2::ResetToken(XMLToken2* token) { std::memset(token, 0, sizeof *token); }

void XMLParser2::ClearToken(XMLToken2* token) {
    XMLScan::FreeAttributes(token->attributes);
    token->attributes = nullptr;
    token->type = 0;
    token->empty = 0;
    token->hasEntities = 0;
    token->endTag = 0;
    token->start = 0;
    token->length = 0;
}

int XMLParser2::GetNext(XMLToken2* token) {
    Emitter emit(token, *this);
    return XMLScan::NextToken(cursor, ignoreWhite != 0, version, emit);
}
