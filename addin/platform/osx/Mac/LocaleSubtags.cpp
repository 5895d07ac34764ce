#include "platform/osx/Mac/LocaleSubtags.h"

namespace {

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool nextSubtag(const char* text, char* writable, uint32_t* position, Subtag* subtag) {
    uint32_t at = *position;
    char separator = 0;
    switch (text[at]) {
    case ',':
        if (writable != nullptr) writable[at] = ';';
        separator = ';';
        break;
    case '_':
        if (writable != nullptr) writable[at] = '-';
        separator = '-';
        break;
    case ';':
    case '=':
    case '@':
    case '-': separator = text[at]; break;
    default: break;
    }
    if (separator != 0) ++at;
    const char first = text[at];
    if (!isLetter(first) && !isDigit(first)) return false;
    bool letters = false;
    bool digits = false;
    uint32_t end = at + 1;
    for (; isLetter(text[end]) || isDigit(text[end]); ++end) {
        (isLetter(text[end]) ? letters : digits) = true;
    }
    subtag->start = at;
    subtag->length = end - at;
    subtag->separator = separator;
    subtag->firstIsLetter = isLetter(first);
    subtag->rest = static_cast<SubtagRest>((letters ? kRestLetters : 0) | (digits ? kRestDigits : 0));
    *position = end;
    return true;
}
