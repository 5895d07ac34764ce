#pragma once

// Splits one assembler line into tokens.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum AsmTokenType : uint8_t {
    kTokIdent,      // a name, a mnemonic, a keyword
    kTokDirective,  // .name
    kTokString,     // "..." with its escapes resolved into bytes
    kTokNumber,     // the text of a number: 12, -3, 0x1F, 1.5e3, -inf, nan
    kTokIndex,      // #N: a raw index
    kTokPunct,      // :: : , = ( ) { } [ ] @ * .< >
};

struct AsmToken {
    AsmTokenType type;
    std::string text;
};

// std::invalid_argument for an unterminated string or a character that starts no token.
std::vector<AsmToken> tokenizeLine(std::string_view line);
