#pragma once

#include <cstdint>

// The three bytes of the core globals that say whether local content is held to its sandbox:
// enforceLocalSecurity, isSet, isLocked. The add-in shell sets and locks them at start-up, the
// globals enforce when the first player starts unset, and the first sandbox choice locks them.
struct LocalTrustFlag {
    static constexpr int32_t kEnforce = 0;
    static constexpr int32_t kIsSet = 1;
    static constexpr int32_t kIsLocked = 2;
    static constexpr int32_t kSize = 3;

    static void Set(uint8_t* flag, bool enforce);
    static bool Get(const uint8_t* flag);
    static bool IsSet(const uint8_t* flag) { return flag[kIsSet] != 0; }
    static void Lock(uint8_t* flag);
};
