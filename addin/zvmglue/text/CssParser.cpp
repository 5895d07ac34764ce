// The style-sheet text readers.
#include "zvmglue/text/CssParser.h"

#include <cstring>

namespace {

bool IsWhite(uint8_t c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

class Cursor {
public:
    Cursor(const uint8_t* text, size_t length) : m_text(text), m_length(length) {}
    bool AtEnd() const { return m_pos >= m_length; }
    uint8_t Peek() const { return m_text[m_pos]; }
    size_t pos() const { return m_pos; }
    void Advance() { ++m_pos; }

    void SkipWhite() {
        while (!AtEnd() && IsWhite(Peek())) ++m_pos;
    }
    // White space and "/* ... */" comments, repeatedly; an open comment runs to the end.
    void SkipWhiteAndComments() {
        for (;;) {
            SkipWhite();
            if (m_pos + 1 < m_length && m_text[m_pos] == '/' && m_text[m_pos + 1] == '*') {
                size_t close = m_pos + 2;
                while (close + 1 < m_length && !(m_text[close] == '*' && m_text[close + 1] == '/')) ++close;
                m_pos = close + 1 < m_length ? close + 2 : m_length;
                continue;
            }
            return;
        }
    }

private:
    const uint8_t* m_text;
    size_t m_length;
    size_t m_pos = 0;
};

// One rule from its selector list to its closing "}". Answers false on a syntax error; done is
// set when the text ended where that is allowed.
bool ParseRule(Cursor& cursor, CssSink* sink, bool* done) {
    sink->BeginRule();
    int32_t selectors = 0;
    for (;;) {
        cursor.SkipWhiteAndComments();
        size_t start = cursor.pos();
        while (!cursor.AtEnd()) {
            uint8_t c = cursor.Peek();
            if (IsWhite(c) || c == ',' || c == '{') break;
            cursor.Advance();
        }
        if (cursor.AtEnd()) {
            *done = true;
            return cursor.pos() == start;
        }
        if (++selectors > CssParser::kMaxSelectorsPerRule) return false;
        sink->Selector(start, cursor.pos() - start);
        cursor.SkipWhiteAndComments();
        if (cursor.AtEnd()) return false;
        uint8_t c = cursor.Peek();
        cursor.Advance();
        if (c == ',') {
            if (cursor.AtEnd()) {
                *done = true;
                return true;
            }
            continue;
        }
        if (c != '{') return false;
        break;
    }
    if (cursor.AtEnd()) {
        *done = true;
        return true;
    }
    for (;;) {
        cursor.SkipWhite();
        if (cursor.AtEnd()) return false;
        if (cursor.Peek() == '}') {
            cursor.Advance();
            return true;
        }
        size_t nameStart = cursor.pos();
        while (!cursor.AtEnd() && !IsWhite(cursor.Peek()) && cursor.Peek() != ':') cursor.Advance();
        size_t nameLength = cursor.pos() - nameStart;
        cursor.SkipWhiteAndComments();
        if (cursor.AtEnd() || cursor.Peek() != ':') return false;
        cursor.Advance();
        cursor.SkipWhiteAndComments();
        if (cursor.AtEnd()) return false;
        size_t valueStart = cursor.pos();
        while (!cursor.AtEnd()) {
            uint8_t c = cursor.Peek();
            if (c == ';' || c == '\n' || c == '\r' || c == '}') break;
            cursor.Advance();
        }
        if (cursor.AtEnd()) return false;
        size_t valueLength = cursor.pos() - valueStart;
        if (cursor.Peek() == ';') cursor.Advance();
        sink->Declaration(nameStart, nameLength, valueStart, valueLength);
        cursor.SkipWhiteAndComments();
    }
}

bool EqualsIgnoringCase(const uint8_t* text, size_t length, const char* word) {
    size_t wordLength = std::strlen(word);
    if (length != wordLength) return false;
    for (size_t i = 0; i < length; ++i) {
        uint8_t c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<uint8_t>(c - 'A' + 'a');
        if (c != static_cast<uint8_t>(word[i])) return false;
    }
    return true;
}

class Output {
public:
    Output(uint8_t* out, size_t capacity) : m_out(out), m_capacity(capacity) {}
    void Put(const uint8_t* bytes, size_t count) {
        size_t room = m_capacity - m_count;
        if (count > room) count = room;
        std::memcpy(m_out + m_count, bytes, count);
        m_count += count;
    }
    void PutText(const char* text) { Put(reinterpret_cast<const uint8_t*>(text), std::strlen(text)); }
    size_t count() const { return m_count; }

private:
    uint8_t* m_out;
    size_t m_capacity;
    size_t m_count = 0;
};

void AppendFontName(Output& out, const uint8_t* name, size_t length) {
    if (length == 0) return;
    if (out.count() > 0) out.PutText(",");
    if (EqualsIgnoringCase(name, length, "sans-serif")) {
        out.PutText("_sans");
    } else if (EqualsIgnoringCase(name, length, "serif")) {
        out.PutText("_serif");
    } else if (EqualsIgnoringCase(name, length, "mono")) {
        out.PutText("_typewriter");
    } else {
        out.Put(name, length);
    }
}

int32_t HexValue(char16_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

bool CssParser::ParseRules(const uint8_t* text, size_t length, CssSink* sink) {
    Cursor cursor(text, length);
    while (!cursor.AtEnd()) {
        bool done = false;
        if (!ParseRule(cursor, sink, &done)) return false;
        if (done) break;
    }
    return true;
}

size_t CssParser::CamelCaseName(const uint8_t* name, size_t length, uint8_t* out) {
    size_t count = 0;
    for (size_t i = 0; i < length; ++i) {
        if (name[i] == '-' && i + 1 < length && name[i + 1] >= 'a' && name[i + 1] <= 'z') {
            out[count++] = static_cast<uint8_t>(name[i + 1] - 'a' + 'A');
            ++i;
        } else {
            out[count++] = name[i];
        }
    }
    return count;
}

size_t CssParser::ParseFontFamily(const uint8_t* text, size_t length, uint8_t* out, size_t capacity) {
    Output output(out, capacity);
    size_t pos = 0;
    while (pos < length) {
        while (pos < length && IsWhite(text[pos])) ++pos;
        if (pos >= length) break;
        if (text[pos] == '"') {
            size_t start = pos + 1;
            size_t close = start;
            while (close < length && text[close] != '"') ++close;
            size_t nameLength = close - start;
            pos = close < length ? close + 1 : length;
            while (pos < length && IsWhite(text[pos])) ++pos;
            if (pos < length && text[pos] != ',') break;
            AppendFontName(output, text + start, nameLength);
            if (pos < length) ++pos;
        } else {
            size_t start = pos;
            while (pos < length && text[pos] != ',') ++pos;
            AppendFontName(output, text + start, pos - start);
            if (pos < length) ++pos;
        }
    }
    return output.count();
}

uint32_t CssParser::ParseColor(const char16_t* text, size_t length) {
    if (length == 0 || text[0] != '#') return 0;
    uint32_t value = 0;
    size_t pos = 1;
    int32_t digits = 0;
    while (pos < length && digits < 6) {
        int32_t digit = HexValue(text[pos]);
        if (digit < 0) break;
        value = value * 16 + static_cast<uint32_t>(digit);
        ++pos;
        ++digits;
    }
    for (; pos < length; ++pos) {
        if (text[pos] > 0xFF || !IsWhite(static_cast<uint8_t>(text[pos]))) return 0;
    }
    return value;
}
