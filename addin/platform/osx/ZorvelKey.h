#pragma once

#include <cstdint>
#include <string>

// The runtime's key-event record.
struct ZorvelKey {
    int32_t character;
    int32_t keyCode;
    // [1] shift, [2] control, [3] option, [4] command; [0] a translated character, [5] the
    // character is the key's own, [7] always set.
    uint8_t flags[8];
    int32_t value;
    void* securityContext;
};

enum ZorvelKeyFlag : int {
    kKeyFlagTranslated = 0,
    kKeyFlagShift = 1,
    kKeyFlagControl = 2,
    kKeyFlagOption = 3,
    kKeyFlagCommand = 4,
    kKeyFlagOwnCharacter = 5,
    kKeyFlagLast = 7,
};

// Modifier mask bits of a key event.
enum MacModifierFlag : uint32_t {
    kMacShiftKeyMask = 1u << 17,
    kMacControlKeyMask = 1u << 18,
    kMacOptionKeyMask = 1u << 19,
    kMacCommandKeyMask = 1u << 20,
};

enum MacEventType : int {
    kMacEventKeyDown = 10,
    kMacEventKeyUp = 11,
    kMacEventFlagsChanged = 12,
};

// What the key translation reads of a key event.
struct MacKeyEvent {
    int type;
    uint16_t keyCode;
    std::u16string charactersIgnoringModifiers;
    uint32_t modifierFlags;
};

constexpr int kMacKeyCodeCount = 128;
// The Windows virtual-key code reported for each macOS virtual key code (0 for none).
extern const uint8_t kMacToWindowsKeyCode[kMacKeyCodeCount];

void MakeKeyRecord(ZorvelKey* key, int32_t character, int32_t keyCode, uint32_t modifiers, int32_t version);
void MakeKeyRecordFromEvent(ZorvelKey* key, const MacKeyEvent& event, int32_t version);
// The macOS key code of a Windows virtual-key code, or -1.
int32_t WindowsKeyCodeToMacKeyCode(int32_t code);
// The shell's key translation, in the small form this build needs: the character as given, the
// Windows code of the key for content of version 10 and later, and the edit commands of
// command-A, C, V and X.
void TranslateMacKey(ZorvelKey* key, int32_t character, int32_t macKeyCode, int32_t version);
