#include "platform/osx/StringsFile.h"

#include <cstdint>
#include <vector>

namespace {

void AppendUTF8(std::string* out, uint32_t c) {
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
    if (c < 0x80) {
        out->push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (c >> 6)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (c >> 12)));
        out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (c >> 18)));
        out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// The file's text as code points: UTF-16 by its byte-order mark, else UTF-8 (a bad byte reads
// as U+FFFD).
std::vector<uint32_t> Decode(const unsigned char* p, size_t size) {
    std::vector<uint32_t> out;
    if (size >= 2 && ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF))) {
        const bool little = p[0] == 0xFF;
        for (size_t i = 2; i + 1 < size; i += 2) {
            uint32_t u = little ? (p[i] | p[i + 1] << 8) : (p[i] << 8 | p[i + 1]);
            if (u >= 0xD800 && u < 0xDC00 && i + 3 < size) {
                const uint32_t low = little ? (p[i + 2] | p[i + 3] << 8) : (p[i + 2] << 8 | p[i + 3]);
                if (low >= 0xDC00 && low < 0xE000) {
                    u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
                    i += 2;
                }
            }
            out.push_back(u);
        }
        return out;
    }
    size_t i = (size >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) ? 3 : 0;
    while (i < size) {
        const unsigned char b = p[i];
        const int extra = b < 0x80                ? 0
                          : b >= 0xC2 && b < 0xE0 ? 1
                          : b >= 0xE0 && b < 0xF0 ? 2
                          : b >= 0xF0 && b < 0xF5 ? 3
                                                  : -1;
        uint32_t c = extra <= 0 ? b : b & (0x7Fu >> (extra + 1));
        bool ok = extra >= 0;
        for (int k = 1; ok && k <= extra; ++k) {
            ok = i + k < size && (p[i + k] & 0xC0) == 0x80;
            if (ok) c = c << 6 | (p[i + k] & 0x3F);
        }
        if (!ok) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        out.push_back(c);
        i += 1 + static_cast<size_t>(extra);
    }
    return out;
}

int HexDigit(uint32_t h) {
    if (h >= '0' && h <= '9') return static_cast<int>(h - '0');
    if (h >= 'a' && h <= 'f') return static_cast<int>(h - 'a' + 10);
    if (h >= 'A' && h <= 'F') return static_cast<int>(h - 'A' + 10);
    return -1;
}

class Reader {
public:
    explicit Reader(std::vector<uint32_t> text) : m_text(std::move(text)) {}

    // Skips blanks and comments; false on an unterminated comment.
    bool SkipSpace() {
        while (m_pos < m_text.size()) {
            const uint32_t c = m_text[m_pos];
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
                ++m_pos;
            } else if (c == '/' && Peek(1) == '*') {
                size_t end = m_pos + 2;
                while (end + 1 < m_text.size() && !(m_text[end] == '*' && m_text[end + 1] == '/')) ++end;
                if (end + 1 >= m_text.size()) return false;
                m_pos = end + 2;
            } else if (c == '/' && Peek(1) == '/') {
                while (m_pos < m_text.size() && m_text[m_pos] != '\n') ++m_pos;
            } else {
                break;
            }
        }
        return true;
    }
    bool AtEnd() const { return m_pos >= m_text.size(); }
    bool Take(uint32_t c) {
        if (AtEnd() || m_text[m_pos] != c) return false;
        ++m_pos;
        return true;
    }
    bool ReadString(std::string* out) {
        out->clear();
        if (Take('"')) return ReadQuoted(out);
        // A bare word: letters, digits and a few marks.
        const size_t start = m_pos;
        while (!AtEnd() && IsWordChar(m_text[m_pos])) AppendUTF8(out, m_text[m_pos++]);
        return m_pos > start;
    }

private:
    static bool IsWordChar(uint32_t c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
               c == '$' || c == ':' || c == '/' || c == '-';
    }
    uint32_t Peek(size_t ahead) const { return m_pos + ahead < m_text.size() ? m_text[m_pos + ahead] : 0; }

    bool ReadQuoted(std::string* out) {
        while (!AtEnd()) {
            const uint32_t c = m_text[m_pos++];
            if (c == '"') return true;
            if (c != '\\') {
                AppendUTF8(out, c);
                continue;
            }
            if (AtEnd()) return false;
            const uint32_t e = m_text[m_pos++];
            switch (e) {
            case 'n': out->push_back('\n'); break;
            case 't': out->push_back('\t'); break;
            case 'r': out->push_back('\r'); break;
            case 'U':
            case 'u': {
                uint32_t value = 0;
                for (int k = 0; k < 4; ++k) {
                    const uint32_t h = AtEnd() ? 0 : m_text[m_pos];
                    const int digit = HexDigit(h);
                    if (digit < 0) return false;
                    value = value << 4 | static_cast<uint32_t>(digit);
                    ++m_pos;
                }
                // A surrogate pair written as two escapes.
                if (value >= 0xD800 && value < 0xDC00 && Peek(0) == '\\' && (Peek(1) == 'U' || Peek(1) == 'u')) {
                    const size_t save = m_pos;
                    m_pos += 2;
                    uint32_t low = 0;
                    bool ok = true;
                    for (int k = 0; k < 4 && ok; ++k) {
                        const uint32_t h = AtEnd() ? 0 : m_text[m_pos++];
                        const int digit = HexDigit(h);
                        ok = digit >= 0;
                        low = low << 4 | static_cast<uint32_t>(digit < 0 ? 0 : digit);
                    }
                    if (ok && low >= 0xDC00 && low < 0xE000)
                        value = 0x10000 + ((value - 0xD800) << 10) + (low - 0xDC00);
                    else
                        m_pos = save;
                }
                AppendUTF8(out, value);
                break;
            }
            default: AppendUTF8(out, e); break;
            }
        }
        return false;
    }

    std::vector<uint32_t> m_text;
    size_t m_pos = 0;
};

}  // namespace

bool ParseStringsFile(const char* data, size_t size, std::map<std::string, std::string>* entries) {
    Reader reader(Decode(reinterpret_cast<const unsigned char*>(data), size));
    std::string key, value;
    while (true) {
        if (!reader.SkipSpace()) return false;
        if (reader.AtEnd()) return true;
        if (!reader.ReadString(&key)) return false;
        if (!reader.SkipSpace()) return false;
        if (reader.Take('=')) {
            if (!reader.SkipSpace() || !reader.ReadString(&value)) return false;
            if (!reader.SkipSpace()) return false;
        } else {
            value = key;  // "key"; alone maps to itself
        }
        if (!reader.Take(';')) return false;
        (*entries)[key] = value;
    }
}
