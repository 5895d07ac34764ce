#include "mediasdk/net/CookieText.h"

namespace mediasdk {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t'; }

// The start of the stored pair called name (the name without leading spaces, "=" included), or
// npos. A pair starts at the text's start or after a ";" and its spaces.
size_t findPair(const std::string& text, const std::string& name) {
    size_t start = 0;
    while (start <= text.size()) {
        size_t m = start;
        while (m < text.size() && isSpace(text[m])) ++m;
        if (text.compare(m, name.size(), name) == 0) return m;
        const size_t semicolon = text.find(';', start);
        if (semicolon == std::string::npos) return std::string::npos;
        start = semicolon + 1;
    }
    return std::string::npos;
}

}  // namespace

std::string mergeCookieText(const std::string& stored, const std::string& incoming) {
    std::string result = stored;
    size_t p = 0;
    while (p < incoming.size()) {
        const size_t equals = incoming.find('=', p);
        if (equals == std::string::npos) break;
        const size_t semicolon = incoming.find(';', equals);
        const size_t pieceEnd = semicolon == std::string::npos ? incoming.size() : semicolon + 1;
        std::string piece = incoming.substr(p, pieceEnd - p);
        size_t nameStart = p;
        while (nameStart < equals && isSpace(incoming[nameStart])) ++nameStart;
        const std::string name = incoming.substr(nameStart, equals + 1 - nameStart);
        const size_t m = findPair(result, name);
        if (m == std::string::npos) {
            if (!result.empty() && result.back() != ';') result += ';';
            result += piece;
        } else {
            const size_t storedSemicolon = result.find(';', m);
            const size_t storedEnd = storedSemicolon == std::string::npos ? result.size() : storedSemicolon + 1;
            std::string rest = result.substr(storedEnd);
            // The piece keeps the stored pair's place: its leading spaces go where the stored ones are.
            size_t trim = 0;
            while (trim < piece.size() && isSpace(piece[trim])) ++trim;
            std::string replacement = piece.substr(trim);
            if (!replacement.empty() && replacement.back() != ';' && !rest.empty()) replacement += ';';
            result = result.substr(0, m) + replacement + rest;
        }
        if (pieceEnd >= incoming.size()) break;
        p = pieceEnd;
    }
    return result;
}

}  // namespace mediasdk
