#include "vm/core/builtins/json/JSONParser.h"

#include <cstring>

#include "vm/core/ClassClosure.h"
#include "vm/core/NumberUtils.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/ZvmObject.h"
#include "vm/core/builtins/ArrayObject.h"
#include "vm/memory/GC.h"

namespace {

// Tokens: the character that starts them, or these.
constexpr char kEnd = 0;
constexpr char kString = '"';
constexpr char kNumber = '0';
constexpr char kTrue = 't';
constexpr char kFalse = 'f';
constexpr char kNull = 'n';

// One parse over the characters of a String. Holds no object with a destructor: every error
// leaves by long jump.
template <class Char>
class Scan {
public:
    Scan(Toplevel* toplevel, String* source, const Char* text, int32_t length)
        : m_toplevel(toplevel), m_core(toplevel->core()), m_source(source), m_text(text), m_end(length) {}

    Atom whole() {
        next();
        Atom value = parseValue();
        if (m_token != kEnd) fail();
        return value;
    }

private:
    [[noreturn]] void fail() {
        m_toplevel->throwErrorOfClass(Toplevel::kSyntaxErrorClassIndex, JSONParser::kSyntaxError, nullptr, nullptr,
                                      nullptr);
    }

    static bool isDigit(uint32_t c) { return c >= '0' && c <= '9'; }
    static int hexValue(uint32_t c) {
        if (c >= '0' && c <= '9') return int(c - '0');
        if (c >= 'a' && c <= 'f') return int(c - 'a' + 10);
        if (c >= 'A' && c <= 'F') return int(c - 'A' + 10);
        return -1;
    }
    uint32_t at(int32_t i) const { return static_cast<uint32_t>(m_text[i]); }

    // Reads the next token into m_token (and m_value for strings and numbers).
    void next() {
        while (m_pos < m_end) {
            const uint32_t c = at(m_pos);
            if (c != '\t' && c != '\n' && c != '\r' && c != ' ') break;
            ++m_pos;
        }
        if (m_pos >= m_end) {
            m_token = kEnd;
            return;
        }
        const uint32_t c = at(m_pos);
        switch (c) {
        case '"': stringToken(); return;
        case ',':
        case ':':
        case '[':
        case ']':
        case '{':
        case '}':
            m_token = static_cast<char>(c);
            ++m_pos;
            return;
        case 't': keyword("true", kTrue); return;
        case 'f': keyword("false", kFalse); return;
        case 'n': keyword("null", kNull); return;
        default: break;
        }
        if (c == '-' || c == '.' || isDigit(c)) {
            numberToken();
            return;
        }
        fail();
    }

    // The whole keyword must lie before the end; nothing need follow it.
    void keyword(const char* word, char token) {
        const int32_t length = static_cast<int32_t>(std::strlen(word));
        if (m_end - m_pos < length) fail();
        for (int32_t i = 0; i < length; ++i) {
            if (at(m_pos + i) != static_cast<uint32_t>(word[i])) fail();
        }
        m_pos += length;
        m_token = token;
    }

    void numberToken() {
        const int32_t start = m_pos;
        if (at(m_pos) == '-') ++m_pos;
        if (!digits()) fail();
        if (m_pos < m_end && at(m_pos) == '.') {
            ++m_pos;
            if (!digits()) fail();
        }
        if (m_pos < m_end && (at(m_pos) == 'e' || at(m_pos) == 'E')) {
            ++m_pos;
            if (m_pos < m_end && (at(m_pos) == '+' || at(m_pos) == '-')) ++m_pos;
            if (!digits()) fail();
        }
        const uint32_t flags = NumberUtils::compatWord(m_core->currentBugCompatibility());
        double value;
        if constexpr (sizeof(Char) == 1) {
            value =
                NumberUtils::convertStringToNumber(reinterpret_cast<const char*>(m_text + start), m_pos - start, flags);
        } else {
            value = NumberUtils::convertStringToNumber(m_text + start, m_pos - start, flags);
        }
        m_value = m_core->doubleToAtom(value);
        m_token = kNumber;
    }
    // At least one digit.
    bool digits() {
        const int32_t start = m_pos;
        while (m_pos < m_end && isDigit(at(m_pos))) ++m_pos;
        return m_pos > start;
    }

    // From the opening quote. A first pass checks the token and finds its end; a string without
    // escapes is made from its characters, one with escapes through a scratch block of units.
    void stringToken() {
        const int32_t start = ++m_pos;
        bool escaped = false;
        while (true) {
            if (m_pos >= m_end) fail();
            const uint32_t c = at(m_pos);
            if (c < 0x20) fail();
            if (c == '"') break;
            if (c != '\\') {
                ++m_pos;
                continue;
            }
            escaped = true;
            if (m_pos + 1 >= m_end) fail();
            switch (at(m_pos + 1)) {
            case '"':
            case '/':
            case '\\':
            case 'b':
            case 'f':
            case 'n':
            case 'r':
            case 't': m_pos += 2; break;
            case 'u':
                if (m_end - m_pos < 6) fail();
                for (int32_t i = 2; i < 6; ++i) {
                    if (hexValue(at(m_pos + i)) < 0) fail();
                }
                m_pos += 6;
                break;
            default: fail();
            }
        }
        const int32_t stop = m_pos++;
        m_token = kString;
        if (!escaped) {
            m_value = makeString(m_text + start, stop - start)->toAtom();
            return;
        }
        zvm::GC* gc = m_core->gc();
        auto* units = static_cast<char16_t*>(gc->alloc(static_cast<size_t>(stop - start) * sizeof(char16_t), 0));
        int32_t n = 0;
        for (int32_t i = start; i < stop;) {
            uint32_t c = at(i);
            if (c != '\\') {
                units[n++] = static_cast<char16_t>(c);
                ++i;
                continue;
            }
            const uint32_t e = at(i + 1);
            if (e == 'u') {
                c = 0;
                for (int32_t k = 2; k < 6; ++k) c = c * 16 + static_cast<uint32_t>(hexValue(at(i + k)));
                i += 6;
            } else {
                c = e == 'b' ? '\b' : e == 'f' ? '\f' : e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e;
                i += 2;
            }
            units[n++] = static_cast<char16_t>(c);
        }
        m_value = m_core->newStringUTF16(units, n)->toAtom();
        gc->free(units);
    }
    String* makeString(const Char* chars, int32_t length) {
        if constexpr (sizeof(Char) == 1) {
            return m_core->newStringLatin1(reinterpret_cast<const char*>(chars), length);
        } else {
            return m_core->newStringUTF16(chars, length);
        }
    }

    // From the value's first token; leaves the token after it.
    Atom parseValue() {
        m_core->stackCheck(m_toplevel);
        Atom value;
        switch (m_token) {
        case kString:
        case kNumber: value = m_value; break;
        case kTrue: value = kTrueAtom; break;
        case kFalse: value = kFalseAtom; break;
        case kNull: value = kNullAtom; break;
        case '[': return parseArray();
        case '{': return parseObject();
        default: fail();
        }
        next();
        return value;
    }

    Atom parseArray() {
        ArrayObject* array = ArrayClass::newArray(m_toplevel->getBuiltinClass(Toplevel::kArrayClassIndex), nullptr, 0);
        next();
        if (m_token == ']') {
            next();
            return array->toAtom();
        }
        while (true) {
            array->push(parseValue());
            if (m_token == ']') break;
            if (m_token != ',') fail();
            next();
        }
        next();
        return array->toAtom();
    }

    Atom parseObject() {
        ZvmObject* object = m_toplevel->objectClass()->constructNoArgs();
        next();
        if (m_token == '}') {
            next();
            return object->toAtom();
        }
        while (true) {
            if (m_token != kString) fail();
            String* key = m_core->internString(static_cast<String*>(atomPtr(m_value)));
            next();
            if (m_token != ':') fail();
            next();
            Atom value = parseValue();
            uint32_t index;
            if (arrayIndex(key, &index)) {
                object->setUintProperty(index, value);
            } else {
                object->setAtomProperty(key->toAtom(), value);
            }
            if (m_token == '}') break;
            if (m_token != ',') fail();
            next();
        }
        next();
        return object->toAtom();
    }

    // Canonical decimal digits naming an index below 2^32 - 1.
    static bool arrayIndex(const String* key, uint32_t* index) {
        const int32_t length = key->length();
        if (length == 0 || length > 10 || (length > 1 && key->charAt(0) == u'0')) return false;
        uint64_t value = 0;
        for (int32_t i = 0; i < length; ++i) {
            const char16_t c = key->charAt(i);
            if (c < u'0' || c > u'9') return false;
            value = value * 10 + static_cast<uint64_t>(c - u'0');
        }
        if (value >= 0xFFFFFFFFull) return false;
        *index = static_cast<uint32_t>(value);
        return true;
    }

    Toplevel* m_toplevel;
    ZvmCore* m_core;
    // Seen by the collector's stack scan, so the source and its characters stay while the scan
    // allocates; the characters alone would not keep the string.
    String* volatile m_source;
    const Char* m_text;
    int32_t m_pos = 0;
    int32_t m_end;
    char m_token = kEnd;
    Atom m_value = kUndefinedAtom;
};

}  // namespace

Atom JSONParser::parse(Toplevel* toplevel, String* text) {
    if (text->is8Bit()) {
        Scan<uint8_t> scan(toplevel, text, text->chars8(), text->length());
        return scan.whole();
    }
    Scan<char16_t> scan(toplevel, text, text->chars16(), text->length());
    return scan.whole();
}
