#include "platformplayer/window/PlayerKeyTranslation.h"

#include <X11/X.h>
#include <X11/keysym.h>

#include <cstring>

namespace {

// Keysyms 0x01000000 + code point carry a Unicode character (X11 keysym encoding).
constexpr KeySym kUnicodeKeysymBase = 0x01000000;
constexpr KeySym kUnicodeKeysymLast = 0x0110FFFF;
// The script key code of the Command key.
constexpr int32_t kCommandKeyCode = 15;

struct KeyName {
    KeySym keysym;
    int32_t keyCode;
    int32_t location;
    int32_t special;  // 0: the key types its character
};

// clang-format off
constexpr KeyName kNamedKeys[] = {
    {XK_BackSpace, 8, kKeyLocationStandard, kSpecialBackspace},
    {XK_Tab, 9, kKeyLocationStandard, kSpecialTab},
    {XK_ISO_Left_Tab, 9, kKeyLocationStandard, kSpecialTab},
    {XK_Clear, 12, kKeyLocationStandard, kSpecialClear},
    {XK_Return, 13, kKeyLocationStandard, kSpecialEnter},
    {XK_Escape, 27, kKeyLocationStandard, kSpecialEscape},
    {XK_Prior, 33, kKeyLocationStandard, kSpecialPageUp},
    {XK_Next, 34, kKeyLocationStandard, kSpecialPageDown},
    {XK_End, 35, kKeyLocationStandard, kSpecialEnd},
    {XK_Home, 36, kKeyLocationStandard, kSpecialHome},
    {XK_Left, 37, kKeyLocationStandard, kSpecialLeft},
    {XK_Up, 38, kKeyLocationStandard, kSpecialUp},
    {XK_Right, 39, kKeyLocationStandard, kSpecialRight},
    {XK_Down, 40, kKeyLocationStandard, kSpecialDown},
    {XK_Insert, 45, kKeyLocationStandard, kSpecialInsert},
    {XK_Delete, 46, kKeyLocationStandard, kSpecialDelete},
    {XK_Shift_L, 16, kKeyLocationLeft, 0},
    {XK_Shift_R, 16, kKeyLocationRight, 0},
    {XK_Control_L, 17, kKeyLocationLeft, 0},
    {XK_Control_R, 17, kKeyLocationRight, 0},
    {XK_Alt_L, 18, kKeyLocationLeft, 0},
    {XK_Alt_R, 18, kKeyLocationRight, 0},
    {XK_Meta_L, 18, kKeyLocationLeft, 0},
    {XK_Meta_R, 18, kKeyLocationRight, 0},
    {XK_Super_L, kCommandKeyCode, kKeyLocationLeft, 0},
    {XK_Super_R, kCommandKeyCode, kKeyLocationRight, 0},
    {XK_Caps_Lock, 20, kKeyLocationStandard, 0},
    {XK_Num_Lock, 144, kKeyLocationNumPad, 0},
    {XK_KP_Enter, 13, kKeyLocationNumPad, kSpecialEnter},
    {XK_KP_Home, 36, kKeyLocationNumPad, kSpecialHome},
    {XK_KP_End, 35, kKeyLocationNumPad, kSpecialEnd},
    {XK_KP_Prior, 33, kKeyLocationNumPad, kSpecialPageUp},
    {XK_KP_Next, 34, kKeyLocationNumPad, kSpecialPageDown},
    {XK_KP_Left, 37, kKeyLocationNumPad, kSpecialLeft},
    {XK_KP_Up, 38, kKeyLocationNumPad, kSpecialUp},
    {XK_KP_Right, 39, kKeyLocationNumPad, kSpecialRight},
    {XK_KP_Down, 40, kKeyLocationNumPad, kSpecialDown},
    {XK_KP_Insert, 45, kKeyLocationNumPad, kSpecialInsert},
    {XK_KP_Delete, 46, kKeyLocationNumPad, kSpecialDelete},
    {XK_KP_Begin, 12, kKeyLocationNumPad, kSpecialClear},
    {XK_KP_Multiply, 106, kKeyLocationNumPad, 0},
    {XK_KP_Add, 107, kKeyLocationNumPad, 0},
    {XK_KP_Subtract, 109, kKeyLocationNumPad, 0},
    {XK_KP_Decimal, 110, kKeyLocationNumPad, 0},
    {XK_KP_Divide, 111, kKeyLocationNumPad, 0},
    {';', 186, kKeyLocationStandard, 0},
    {'=', 187, kKeyLocationStandard, 0},
    {',', 188, kKeyLocationStandard, 0},
    {'-', 189, kKeyLocationStandard, 0},
    {'.', 190, kKeyLocationStandard, 0},
    {'/', 191, kKeyLocationStandard, 0},
    {'`', 192, kKeyLocationStandard, 0},
    {'[', 219, kKeyLocationStandard, 0},
    {'\\', 220, kKeyLocationStandard, 0},
    {']', 221, kKeyLocationStandard, 0},
    {'\'', 222, kKeyLocationStandard, 0},
};
// clang-format on

const KeyName* FindNamedKey(KeySym keysym) {
    for (const KeyName& name : kNamedKeys) {
        if (name.keysym == keysym) return &name;
    }
    return nullptr;
}

// The script key code and location of the key a base keysym names; false for none.
bool KeyCodeOf(KeySym base, int32_t* keyCode, int32_t* location) {
    *location = kKeyLocationStandard;
    if (base >= 'a' && base <= 'z') {
        *keyCode = static_cast<int32_t>(base - 'a' + 'A');
    } else if ((base >= 'A' && base <= 'Z') || (base >= '0' && base <= '9') || base == ' ') {
        *keyCode = static_cast<int32_t>(base);
    } else if (base >= XK_F1 && base <= XK_F15) {
        *keyCode = static_cast<int32_t>(112 + (base - XK_F1));
    } else if (base >= XK_KP_0 && base <= XK_KP_9) {
        *keyCode = static_cast<int32_t>(96 + (base - XK_KP_0));
        *location = kKeyLocationNumPad;
    } else if (const KeyName* name = FindNamedKey(base)) {
        *keyCode = name->keyCode;
        *location = name->location;
    } else {
        return false;
    }
    return true;
}

// The character a keysym types, or 0.
int32_t CharacterOf(KeySym keysym) {
    if ((keysym >= 0x20 && keysym <= 0x7E) || (keysym >= 0xA0 && keysym <= 0xFF)) return static_cast<int32_t>(keysym);
    if (keysym >= XK_KP_0 && keysym <= XK_KP_9) return static_cast<int32_t>('0' + (keysym - XK_KP_0));
    switch (keysym) {
    case XK_KP_Multiply: return '*';
    case XK_KP_Add: return '+';
    case XK_KP_Subtract: return '-';
    case XK_KP_Decimal: return '.';
    case XK_KP_Divide: return '/';
    case XK_KP_Space: return ' ';
    default: break;
    }
    if (keysym >= kUnicodeKeysymBase + 0x20 && keysym <= kUnicodeKeysymLast) {
        const auto point = static_cast<int32_t>(keysym - kUnicodeKeysymBase);
        // Surrogate halves are no characters of their own.
        if (point < 0xD800 || point > 0xDFFF) return point;
    }
    return 0;
}

// Control with A, C, V or X: the edit command it stands for, else 0.
int32_t EditCommandOf(KeySym base) {
    switch (base) {
    case 'a': return kSpecialSelectAll;
    case 'c': return kSpecialCopy;
    case 'v': return kSpecialPaste;
    case 'x': return kSpecialCut;
    default: return 0;
    }
}

// The character code script keyboard events carry for a special key.
int32_t SpecialCharCode(int32_t special) {
    switch (special) {
    case kSpecialDelete: return 127;
    case kSpecialBackspace: return 8;
    case kSpecialEnter: return 13;
    case kSpecialTab: return 9;
    case kSpecialEscape: return 27;
    default: return 0;
    }
}

}  // namespace

bool TranslatePlayerKey(KeySym keysym, KeySym baseKeysym, unsigned int state, bool down, PlayerKeyEvent* out) {
    int32_t keyCode = -1;
    int32_t location = kKeyLocationStandard;
    const bool named = KeyCodeOf(baseKeysym, &keyCode, &location);
    // The typed keysym decides the keypad's digits against its navigation keys (Num Lock).
    int32_t typedCode = 0;
    int32_t typedLocation = kKeyLocationStandard;
    if (KeyCodeOf(keysym, &typedCode, &typedLocation) && typedLocation == kKeyLocationNumPad) {
        keyCode = typedCode;
        location = typedLocation;
    }
    const KeyName* name = FindNamedKey(keysym);
    int32_t special = name != nullptr ? name->special : 0;
    int32_t character = special != 0 ? 0 : CharacterOf(keysym);
    if (!named && character == 0 && special == 0) return false;

    PlayerKeyEvent event;
    std::memset(&event, 0, sizeof event);
    ZorvelKey& key = event.key;
    key.keyCode = keyCode;
    key.flags[kKeyFlagShift] = (state & ShiftMask) != 0;
    key.flags[kKeyFlagControl] = (state & ControlMask) != 0;
    key.flags[kKeyFlagOption] = (state & Mod1Mask) != 0;
    key.flags[kKeyFlagCommand] = (state & Mod4Mask) != 0;
    key.flags[kKeyFlagOwnCharacter] = 1;
    key.flags[kKeyFlagLast] = 1;
    key.value = location;
    if (key.flags[kKeyFlagControl] && special == 0) {
        if (const int32_t command = EditCommandOf(baseKeysym)) {
            special = command;
            character = 0;
            key.flags[kKeyFlagControl] = 0;
        }
    }
    if (special != 0) {
        key.character = special;
        key.flags[kKeyFlagTranslated] = 1;
        event.charCode = SpecialCharCode(special);
    } else {
        key.character = character;
        event.charCode = character;
    }
    event.down = down;
    *out = event;
    return true;
}
