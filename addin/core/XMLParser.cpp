#include "core/XMLParser.h"

#include <algorithm>
#include <cstring>

#include "core/StringRoutines.h"
#include "core/UTFConversion.h"
#include "core/XMLScan.h"
#include "platform/PlatformEncoding.h"
#include "platform/PlayerTrace.h"
#include "standins/NumberParse.h"
#include "vm/memory/SystemAlloc.h"

const char kStandardXMLEntities[] = "&amp\0\"quot\0'apos\0<lt\0>gt\0\xA0nbsp\0";

namespace {

constexpr uint32_t kByteLimit = 256;
constexpr int kUTF8Max = 4;
constexpr uint32_t kHighSurrogateFirst = 0xD800;
constexpr uint32_t kHighSurrogateLast = 0xDBFF;

char* CopyRange(const char* begin, const char* end) {
    const size_t length = static_cast<size_t>(end - begin);
    auto* copy = static_cast<char*>(zvm::systemAlloc(length + 1, zvm::kSystemAllocMayFail));
    if (copy == nullptr) return nullptr;
    std::memcpy(copy, begin, length);
    copy[length] = 0;
    return copy;
}

// The replacement byte of a named entity, ignoring ASCII case; false when the table lacks it.
bool LookUpEntity(const char* table, const char* name, size_t length, char* replacement) {
    if (table == nullptr) return false;
    for (const char* entry = table; *entry != 0; entry += std::strlen(entry) + 1) {
        const char* entryName = entry + 1;
        if (std::strlen(entryName) == length && StrCompareNoCaseN(entryName, name, length) == 0) {
            *replacement = entry[0];
            return true;
        }
    }
    return false;
}

// The bytes a character reference stands for; their count.
int CharRefBytes(uint32_t value, int version, bool useCodePage, char* out, size_t room) {
    char raw[2];
    int rawCount = 0;
    if (value >= kByteLimit) raw[rawCount++] = static_cast<char>(value >> 8);
    if (value != 0) raw[rawCount++] = static_cast<char>(value & 0xFF);
    if (version < XMLScan::kUnicodeVersion) {
        std::memcpy(out, raw, static_cast<size_t>(rawCount));
        return rawCount;
    }
    if (useCodePage) {
        char text[3] = {};
        std::memcpy(text, raw, static_cast<size_t>(rawCount));
        char* utf8 = ConvertPlatformToUTF8(text, kTextSystem, true);
        // A conversion longer than the reference it replaces is cut: decoding works in place.
        size_t count = std::min(std::strlen(utf8), room);
        std::memcpy(out, utf8, count);
        zvm::systemFree(utf8);
        return static_cast<int>(count);
    }
    unsigned char encoded[kUTF8Max];
    const char16_t unit =
        value >= kHighSurrogateFirst && value <= kHighSurrogateLast ? char16_t{0xFFFD} : static_cast<char16_t>(value);
    const int count = EncodeUTF8Char(unit, 0, encoded, encoded + sizeof encoded);
    std::memcpy(out, encoded, static_cast<size_t>(count));
    return count;
}

// Entity decoding in place; the output is never longer than the input.
void DecodeEntities(char* text, const char* table, int version, bool useCodePage) {
    char* write = text;
    const char* read = text;
    const char* semicolon = nullptr;  // the next ';' at or after read, found once per stretch
    while (*read != 0) {
        if (*read != '&') {
            *write++ = *read++;
            continue;
        }
        if (semicolon == nullptr || semicolon < read) semicolon = std::strchr(read, ';');
        if (semicolon == nullptr) {
            const size_t rest = std::strlen(read);
            std::memmove(write, read, rest);
            write += rest;
            break;
        }
        const char* name = read + 1;
        const size_t nameLength = static_cast<size_t>(semicolon - name);
        char replacement = 0;
        uint32_t value = 0;
        if (*name != '#' && LookUpEntity(table, name, nameLength, &replacement)) {
            *write++ = replacement;
            read = semicolon + 1;
        } else if (XMLScan::ParseCharRef(name, semicolon, &value)) {
            char bytes[kUTF8Max * 2];
            const size_t room = static_cast<size_t>(semicolon + 1 - write);
            const int count = CharRefBytes(value, version, useCodePage, bytes, std::min(room, sizeof bytes));
            std::memcpy(write, bytes, static_cast<size_t>(count));
            write += count;
            read = semicolon + 1;
        } else {
            *write++ = *read++;
        }
    }
    *write = 0;
}

void CondenseWhite(char* text) {
    char* write = text;
    for (const char* read = text; *read != 0;) {
        if (XMLScan::IsWhite(*read)) {
            *write++ = ' ';
            while (XMLScan::IsWhite(*read)) ++read;
        } else {
            *write++ = *read++;
        }
    }
    *write = 0;
}

// Fills an XMLToken from the shared scan.
class Emitter {
public:
    Emitter(XMLToken* token, const XMLParser& parser, const char* table)
        : m_token(token), m_parser(parser), m_table(table) {}

    void Clear() { XMLParser::ClearToken(m_token); }
    void Empty() { m_token->empty = 1; }

    int Text(int type, const char* begin, const char* end) {
        const size_t length = static_cast<size_t>(end - begin);
        char* text = m_token->inlineText;
        if (length >= XMLToken::kInlineSize) {
            text = CopyRange(begin, end);
            if (text == nullptr) return XMLScan::kOutOfMemory;
        } else {
            std::memcpy(text, begin, length);
            text[length] = 0;
        }
        m_token->text = text;
        m_token->type = type;
        if (type == XMLScan::kText && m_parser.condenseWhite) CondenseWhite(text);
        if (type == XMLScan::kText || type == XMLScan::kElement) Decode(text);
        return XMLScan::kToken;
    }

    int Attribute(const char* nameBegin, const char* nameEnd, const char* valueBegin, const char* valueEnd) {
        char* name = CopyRange(nameBegin, nameEnd);
        if (name == nullptr) return XMLScan::kOutOfMemory;
        char* value = CopyRange(valueBegin, valueEnd);
        auto* attr = static_cast<XMLAttr*>(zvm::systemAlloc(sizeof(XMLAttr), zvm::kSystemAllocMayFail));
        if (value == nullptr || attr == nullptr) {
            zvm::systemFree(name);
            zvm::systemFree(value);
            zvm::systemFree(attr);
            return XMLScan::kOutOfMemory;
        }
        Decode(name);
        Decode(value);
        *attr = {m_token->attributes, name, value};
        m_token->attributes = attr;
        return XMLScan::kToken;
    }

private:
    void Decode(char* text) const { DecodeEntities(text, m_table, m_parser.version, m_parser.useCodePage != 0); }

    XMLToken* m_token;
    const XMLParser& m_parser;
    const char* m_table;
};

}  // namespace

const char* XMLToken::GetAttribute(const char* name) const {
    if (name == nullptr) return nullptr;
    for (const XMLAttr* attr = attributes; attr != nullptr; attr = attr->next)
        if (StrEqualNoCase(attr->name, name)) return attr->value;
    return nullptr;
}

bool XMLToken::GetAttributeNumber(const char* name, double* value) const {
    const char* text = GetAttribute(name);
    return text != nullptr && ParsePlayerNumber(text, value);
}

bool XMLToken::GetAttributeInt(const char* name, int* value) const {
    const char* text = GetAttribute(name);
    return text != nullptr && ParseIntRadix(text, value, 10, false);
}

void XMLParser::SetInput(char* text, int contentVersion, bool useCodepage, bool copy, bool ignoreWhiteSpace) {
    if (contentVersion <= 0) ZORVEL_ASSERT_FAILED();
    FreeInput();
    if (text != nullptr && copy)
        buffer = CopyRange(text, text + std::strlen(text));
    else
        buffer = text;
    cursor = buffer;
    ignoreWhite = ignoreWhiteSpace ? 1 : 0;
    version = contentVersion;
    if (contentVersion >= XMLScan::kUnicodeVersion) useCodePage = useCodepage ? 1 : 0;
}

void XMLParser::FreeInput() {
    zvm::systemFree(buffer);
    buffer = nullptr;
    cursor = nullptr;
}

void XMLParser::ResetToken(XMLToken* token) { std::memset(token, 0, sizeof *token); }

void XMLParser::ClearToken(XMLToken* token) {
    if (token->text != token->inlineText) zvm::systemFree(token->text);
    token->text = nullptr;
    XMLScan::FreeAttributes(token->attributes);
    token->attributes = nullptr;
    token->type = 0;
    token->empty = 0;
}

int XMLParser::GetNext(XMLToken* token, const char* entityTable) {
    Emitter emit(token, *this, entityTable);
    const char* position = cursor;
    const int result = XMLScan::NextToken(position, ignoreWhite != 0, version, emit);
    cursor = const_cast<char*>(position);
    return result;
}
