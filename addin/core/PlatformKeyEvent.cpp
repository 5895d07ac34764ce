// Key codes of platform key events.
#include "core/PlatformKeyEvent.h"

namespace {

struct KindRow {
    int32_t kind;
    int32_t keyCode;
};

// clang-format off
constexpr KindRow kSpecialKinds[] = {
    {1, 37},  {2, 39},  {3, 36},  {4, 35},  {5, 45},  {6, 46},  {7, 12},  {8, 8},
    {13, 13}, {14, 38}, {15, 40}, {16, 33}, {17, 34}, {18, 9},  {19, 27}, {22, 19},
    {23, 20}, {24, 144}, {25, 145}, {32, 32}, {56, 91}, {57, 92}, {58, 93},
    {101, 16}, {102, 17}, {103, 15}, {104, 18},
};
// clang-format on

constexpr int32_t kFirstFunctionKind = 41;  // F1 .. F15
constexpr int32_t kLastFunctionKind = 55;
constexpr int32_t kFunctionKeyOffset = 71;  // kind 41 is key code 112
constexpr int32_t kFirstExtendedKind = 59;  // kinds 59 .. 90 map above the character range
constexpr int32_t kLastExtendedKind = 90;
constexpr int32_t kExtendedKeyBase = 0x1000000;

}  // namespace

PlatformKeyEvent::PlatformKeyEvent(int32_t code, bool f0, bool f1, bool f2, bool f3, bool f4, bool f5, bool f6, bool f7,
                                   int32_t value)
    : code(code), flags{f0, f1, f2, f3, f4, f5, f6, f7}, value(value) {}

int32_t ScriptKeyCodeOfSpecialKind(int32_t kind) {
    if (kind >= kFirstFunctionKind && kind <= kLastFunctionKind) return kind + kFunctionKeyOffset;
    if (kind >= kFirstExtendedKind && kind <= kLastExtendedKind) return kExtendedKeyBase + (kind - kFirstExtendedKind);
    for (const KindRow& row : kSpecialKinds) {
        if (row.kind == kind) return row.keyCode;
    }
    return PlatformKeyEvent::kNoKeyCode;
}

int32_t ScriptKeyCodeOfCharacter(int32_t code) {
    if (code >= '0' && code <= '9') return code;
    if (code >= 'A' && code <= 'Z') return code;
    if (code >= 'a' && code <= 'z') return code - ('a' - 'A');
    switch (code) {
    case ')': return 48;
    case '!': return 49;
    case '@': return 50;
    case '#': return 51;
    case '$': return 52;
    case '%': return 53;
    case '^': return 54;
    case '&': return 55;
    case '*': return 56;
    case '(': return 57;
    case ';':
    case ':': return 186;
    case '=':
    case '+': return 187;
    case ',':
    case '<': return 188;
    case '-':
    case '_': return 189;
    case '.':
    case '>': return 190;
    case '/':
    case '?': return 191;
    case '`':
    case '~': return 192;
    case '[':
    case '{': return 219;
    case '\\':
    case '|': return 220;
    case ']':
    case '}': return 221;
    case '\'':
    case '"': return 222;
    default: return code;  // space, control characters and codes above 126 are their own codes
    }
}

int32_t PlatformKeyEvent::GetScriptKeyCode() {
    if (keyCode != kNoKeyCode) return keyCode;
    if (flags[kSpecialKeyFlag]) {
        const int32_t result = ScriptKeyCodeOfSpecialKind(code);
        if (result != kNoKeyCode) keyCode = result;
        return result;
    }
    if (flags[kKeypadFlag]) {
        if (code >= '0' && code <= '9') {
            keyCode = code + 48;  // 96 .. 105
        } else if (code >= '*' && code <= '/') {
            keyCode = code + 64;  // 106 .. 111
        } else {
            keyCode = 0;
        }
        return keyCode;
    }
    keyCode = ScriptKeyCodeOfCharacter(code);
    return keyCode;
}
