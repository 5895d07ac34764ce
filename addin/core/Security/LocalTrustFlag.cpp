#include "core/Security/LocalTrustFlag.h"

#include "platform/PlayerTrace.h"

void LocalTrustFlag::Set(uint8_t* flag, bool enforce) {
    flag[kIsSet] = 1;
    if (flag[kIsLocked] != 0) {
        ZORVEL_ASSERT_FAILED();
        return;
    }
    flag[kEnforce] = enforce ? 1 : 0;
}

bool LocalTrustFlag::Get(const uint8_t* flag) {
    if (flag[kIsLocked] == 0) ZORVEL_ASSERT_FAILED();
    return flag[kEnforce] != 0;
}

void LocalTrustFlag::Lock(uint8_t* flag) { flag[kIsLocked] = 1; }
