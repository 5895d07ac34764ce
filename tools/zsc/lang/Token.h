#pragma once

// Tokens of script source. Keywords are identifiers; the parser tells them apart by context,
// since most of the library's keywords are contextual.

#include "zsc/lang/Diagnostics.h"

#include <cstdint>
#include <string>
#include <string_view>

enum class TokenKind : uint8_t {
    kIdent,
    kNumber,   // text as written
    kString,   // text with its escapes resolved
    kPunct,    // an operator or punctuator, longest match
    kEnd,
};

struct Token {
    TokenKind kind = TokenKind::kEnd;
    std::string text;
    SourcePos pos;
    bool newlineBefore = false;  // a line break lies between this token and the previous one

    bool is(std::string_view punct) const { return kind == TokenKind::kPunct && text == punct; }
    bool isWord(std::string_view word) const { return kind == TokenKind::kIdent && text == word; }
};
