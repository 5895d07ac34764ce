#pragma once
// The record an exit instruction names: where the exit leads and, once the back end has written
// the exit's stub, the address of the stub's exit jump so the exit can be redirected later.

#include <cstdint>

struct LirExitDescriptor {
    const uint8_t* targetCode;  // code of the compiled unit the exit continues in, or null
};

struct LirGuardRecord {
    const LirExitDescriptor* exit;  // null: the exit returns to the unit's caller
    uint8_t* exitJump;              // written by the back end
};
