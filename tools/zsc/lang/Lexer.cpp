#include "zsc/lang/Lexer.h"

#include <array>
#include <string_view>

using namespace std::string_view_literals;

namespace {

constexpr std::array<std::string_view, 54> kPuncts = {
    ">>>="sv, "..."sv, "==="sv, "!=="sv, ">>>"sv, "<<="sv, ">>="sv, "&&="sv, "||="sv, "=>"sv,
    "=="sv,   "!="sv,  "<="sv,  ">="sv,  "&&"sv,  "||"sv,  "++"sv,  "--"sv,  "+="sv,  "-="sv,
    "*="sv,   "/="sv,  "%="sv,  "&="sv,  "|="sv,  "^="sv,  "<<"sv,  ">>"sv,  "::"sv,  "{"sv,
    "}"sv,    "("sv,   ")"sv,   "["sv,   "]"sv,   ";"sv,   ","sv,   "<"sv,   ">"sv,   "+"sv,
    "-"sv,    "*"sv,   "/"sv,   "%"sv,   "&"sv,   "|"sv,   "^"sv,   "!"sv,   "~"sv,   "?"sv,
    ":"sv,    "="sv,   "."sv,   "@"sv,
};

bool isIdentStart(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$' || c >= 0x80;
}
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool isHex(unsigned char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
int hexValue(unsigned char c) {
    if (isDigit(c)) return c - '0';
    return (c | 0x20) - 'a' + 10;
}

void appendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

class Lexer {
public:
    Lexer(std::string_view src, Diagnostics& diags) : src_(src), diags_(diags) {}

    std::vector<Token> run() {
        std::vector<Token> out;
        for (;;) {
            bool newline = skipSpace();
            Token t;
            t.pos = here();
            t.newlineBefore = newline;
            if (i_ >= src_.size()) {
                out.push_back(std::move(t));
                return out;
            }
            if (lexOne(t)) out.push_back(std::move(t));
        }
    }

private:
    void error(SourcePos pos, std::string message) {
        if (diags_.all().size() < kMaxErrors) diags_.error(pos, std::move(message));
    }

    SourcePos here() const { return SourcePos{line_, int(i_ - lineStart_) + 1}; }
    unsigned char at(size_t k) const { return k < src_.size() ? src_[k] : 0; }

    void newline() {
        ++line_;
        lineStart_ = i_;
    }

    // Whitespace and comments; true when a line break was among them.
    bool skipSpace() {
        bool sawNewline = false;
        while (i_ < src_.size()) {
            unsigned char c = src_[i_];
            if (c == '\n') {
                ++i_;
                newline();
                sawNewline = true;
            } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
                ++i_;
            } else if (c == '/' && at(i_ + 1) == '/') {
                while (i_ < src_.size() && src_[i_] != '\n') ++i_;
            } else if (c == '/' && at(i_ + 1) == '*') {
                SourcePos start = here();
                i_ += 2;
                for (;;) {
                    if (i_ >= src_.size()) {
                        error(start, "unterminated comment");
                        break;
                    }
                    if (src_[i_] == '*' && at(i_ + 1) == '/') {
                        i_ += 2;
                        break;
                    }
                    if (src_[i_] == '\n') {
                        ++i_;
                        newline();
                        sawNewline = true;
                    } else {
                        ++i_;
                    }
                }
            } else {
                break;
            }
        }
        return sawNewline;
    }

    bool lexOne(Token& t) {
        unsigned char c = src_[i_];
        if (isIdentStart(c)) {
            size_t start = i_;
            while (i_ < src_.size() && (isIdentStart(src_[i_]) || isDigit(src_[i_]))) ++i_;
            t.kind = TokenKind::kIdent;
            t.text = std::string(src_.substr(start, i_ - start));
            return true;
        }
        if (isDigit(c) || (c == '.' && isDigit(at(i_ + 1)))) return lexNumber(t);
        if (c == '"' || c == '\'') return lexString(t);
        if (c == '`') {
            error(t.pos, "template literals are not supported");
            // Skip the whole literal so its text is not read as code.
            for (++i_; i_ < src_.size() && src_[i_] != '`'; ++i_)
                if (src_[i_] == '\n') newline();
            ++i_;
            return false;
        }
        // Longest first: the first that matches is the longest.
        for (std::string_view p : kPuncts)
            if (p[0] == c && src_.substr(i_, p.size()) == p) return punct(t, p);
        error(t.pos, c >= 0x20 && c < 0x7F
                                ? std::string("unexpected character '") + char(c) + "'"
                                : "unexpected character");
        ++i_;
        return false;
    }

    bool punct(Token& t, std::string_view p) {
        t.kind = TokenKind::kPunct;
        t.text = std::string(p);
        i_ += p.size();
        return true;
    }

    bool lexNumber(Token& t) {
        size_t start = i_;
        t.kind = TokenKind::kNumber;
        if (src_[i_] == '0' && (at(i_ + 1) | 0x20) == 'x') {
            i_ += 2;
            size_t digits = i_;
            while (isHex(at(i_))) ++i_;
            if (i_ == digits) error(t.pos, "hexadecimal number without digits");
        } else {
            // Sloppy JavaScript reads 010 as eight.
            if (src_[i_] == '0' && isDigit(at(i_ + 1)))
                error(t.pos, "a number cannot start with 0 followed by a digit");
            while (isDigit(at(i_))) ++i_;
            if (at(i_) == '.') {
                ++i_;
                while (isDigit(at(i_))) ++i_;
            }
            if ((at(i_) | 0x20) == 'e') {
                size_t mark = i_;
                ++i_;
                if (at(i_) == '+' || at(i_) == '-') ++i_;
                if (!isDigit(at(i_))) {
                    i_ = mark;
                } else {
                    while (isDigit(at(i_))) ++i_;
                }
            }
        }
        if (isIdentStart(at(i_))) {
            error(here(), "identifier starts immediately after a number");
            while (isIdentStart(at(i_)) || isDigit(at(i_))) ++i_;
        }
        t.text = std::string(src_.substr(start, i_ - start));
        return true;
    }

    bool lexString(Token& t) {
        unsigned char quote = src_[i_++];
        t.kind = TokenKind::kString;
        for (;;) {
            if (i_ >= src_.size() || src_[i_] == '\n') {
                error(t.pos, "unterminated string");
                return true;
            }
            unsigned char c = src_[i_++];
            if (c == quote) return true;
            if (c != '\\') {
                t.text += char(c);
                continue;
            }
            if (i_ >= src_.size()) continue;
            unsigned char e = src_[i_++];
            switch (e) {
            case 'n': t.text += '\n'; break;
            case 't': t.text += '\t'; break;
            case 'r': t.text += '\r'; break;
            case 'b': t.text += '\b'; break;
            case 'f': t.text += '\f'; break;
            case 'v': t.text += '\v'; break;
            case '0': t.text += '\0'; break;
            case '\r':
                if (at(i_) == '\n') ++i_;
                newline();
                break;
            case '\n': newline(); break;
            case 'x':
            case 'u': escape(t, e == 'x' ? 2 : 4); break;
            default: t.text += char(e); break;
            }
        }
    }

    void escape(Token& t, int digits) {
        uint32_t cp = 0;
        for (int k = 0; k < digits; ++k) {
            if (!isHex(at(i_))) {
                error(here(), "malformed escape sequence");
                return;
            }
            cp = cp * 16 + uint32_t(hexValue(src_[i_++]));
        }
        appendUtf8(t.text, cp);
    }

    std::string_view src_;
    Diagnostics& diags_;
    size_t i_ = 0;
    size_t lineStart_ = 0;
    int line_ = 1;
};

}  // namespace

std::vector<Token> tokenize(std::string_view source, Diagnostics& diags) {
    return Lexer(source, diags).run();
}
