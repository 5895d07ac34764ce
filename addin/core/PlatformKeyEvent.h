#pragma once
// One keyboard event as the platform layer hands it to the player, and its translation to the
// script key code that the player core, the view and both script engines' keyboard objects use.

#include <cstdint>

class SecurityContext;

class PlatformKeyEvent {
public:
    // Flag indexes.
    static constexpr int kSpecialKeyFlag = 0;
    static constexpr int kKeypadFlag = 5;
    static constexpr int kFlagCount = 8;
    // The key code before it is computed, and of a special kind that has none.
    static constexpr int32_t kNoKeyCode = -1;

    PlatformKeyEvent(int32_t code, bool f0, bool f1, bool f2, bool f3, bool f4, bool f5, bool f6, bool f7,
                     int32_t value);

    // The script key code, computed once and then cached; kNoKeyCode for an unknown special kind
    // (not cached, so every call looks again).
    int32_t GetScriptKeyCode();

    // A special key's platform kind, or a character key's character code.
    int32_t code;
    int32_t keyCode = kNoKeyCode;
    bool flags[kFlagCount];
    int32_t value;
    // The content that received the key; the view fills it in when it hands the record over.
    SecurityContext* securityContext = nullptr;
};

// The script key code of a special key's platform kind, or kNoKeyCode for a kind not in the table.
int32_t ScriptKeyCodeOfSpecialKind(int32_t kind);
// The script key code of a character typed on the main block (US layout positions).
int32_t ScriptKeyCodeOfCharacter(int32_t code);
