#include "zsc/asm/AsmLexer.h"

#include <stdexcept>

namespace {

bool isNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

void appendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | cp >> 6);
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | cp >> 12);
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | cp >> 18);
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

uint32_t hexValue(std::string_view digits) {
    if (digits.empty() || digits.size() > 8) throw std::invalid_argument("bad hex escape");
    uint32_t v = 0;
    for (char c : digits) {
        int d = isDigit(c) ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
        if (d < 0) throw std::invalid_argument("bad hex escape");
        v = v << 4 | uint32_t(d);
    }
    return v;
}

}  // namespace

std::vector<AsmToken> tokenizeLine(std::string_view line) {
    std::vector<AsmToken> out;
    size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
        } else if (c == ';') {
            break;
        } else if (c == '"') {
            std::string text;
            ++i;
            for (;;) {
                if (i >= line.size()) throw std::invalid_argument("unterminated string");
                char s = line[i++];
                if (s == '"') break;
                if (s != '\\') {
                    text += s;
                    continue;
                }
                if (i >= line.size()) throw std::invalid_argument("unterminated string");
                char e = line[i++];
                switch (e) {
                case 'n': text += '\n'; break;
                case 't': text += '\t'; break;
                case 'r': text += '\r'; break;
                case '"': case '\\': text += e; break;
                case 'x':
                    if (i + 2 > line.size()) throw std::invalid_argument("bad \\x escape");
                    text += char(hexValue(line.substr(i, 2)));
                    i += 2;
                    break;
                case 'u': {
                    size_t close = line.find('}', i);
                    if (i >= line.size() || line[i] != '{' || close == std::string_view::npos) {
                        throw std::invalid_argument("bad \\u escape");
                    }
                    uint32_t cp = hexValue(line.substr(i + 1, close - i - 1));
                    if (cp > 0x10FFFF) throw std::invalid_argument("bad \\u escape");
                    appendUtf8(text, cp);
                    i = close + 1;
                    break;
                }
                default:
                    throw std::invalid_argument(std::string("unknown escape \\") + e);
                }
            }
            out.push_back({kTokString, std::move(text)});
        } else if (c == '#') {
            size_t j = i + 1;
            while (j < line.size() && isNameChar(line[j])) ++j;
            if (j == i + 1) throw std::invalid_argument("# without an index");
            out.push_back({kTokIndex, std::string(line.substr(i + 1, j - i - 1))});
            i = j;
        } else if (c == '.' && i + 1 < line.size() && line[i + 1] == '<') {
            out.push_back({kTokPunct, ".<"});
            i += 2;
        } else if (c == '.' && i + 1 < line.size() && isNameChar(line[i + 1])) {
            size_t j = i + 1;
            while (j < line.size() && isNameChar(line[j])) ++j;
            out.push_back({kTokDirective, std::string(line.substr(i, j - i))});
            i = j;
        } else if (isDigit(c) || ((c == '-' || c == '+') && i + 1 < line.size() && (isDigit(line[i + 1]) || line[i + 1] == 'i' || line[i + 1] == 'n'))) {
            size_t j = i + 1;
            while (j < line.size() && (isNameChar(line[j]) || line[j] == '.' ||
                                       ((line[j] == '-' || line[j] == '+') && (line[j - 1] == 'e' || line[j - 1] == 'E' || line[j - 1] == 'p' || line[j - 1] == 'P')))) {
                ++j;
            }
            out.push_back({kTokNumber, std::string(line.substr(i, j - i))});
            i = j;
        } else if (isNameChar(c)) {
            size_t j = i;
            while (j < line.size() && isNameChar(line[j])) ++j;
            out.push_back({kTokIdent, std::string(line.substr(i, j - i))});
            i = j;
        } else if (c == ':' && i + 1 < line.size() && line[i + 1] == ':') {
            out.push_back({kTokPunct, "::"});
            i += 2;
        } else if (std::string_view(":,=(){}[]@*>").find(c) != std::string_view::npos) {
            out.push_back({kTokPunct, std::string(1, c)});
            ++i;
        } else {
            throw std::invalid_argument(std::string("unexpected character '") + c + "'");
        }
    }
    return out;
}
