#pragma once

#include <cstdint>
#include <functional>

struct SCharacter;

// The condition bits of a button's action records: the state transitions they run on. A key
// code sits in bits 9-15 (kButtonKeyCodeShift).
enum ButtonCondition : uint16_t {
    kButtonIdleToOverUp = 0x0001,       // roll over
    kButtonOverUpToIdle = 0x0002,       // roll out
    kButtonOverUpToOverDown = 0x0004,   // press
    kButtonOverDownToOverUp = 0x0008,   // release
    kButtonOverDownToOutDown = 0x0010,  // drag out
    kButtonOutDownToOverDown = 0x0020,  // drag over
    kButtonOutDownToIdle = 0x0040,      // release outside
    kButtonIdleToOverDown = 0x0080,     // drag over, tracked as a menu
    kButtonOverDownToIdle = 0x0100,     // drag out, tracked as a menu
};

// Calls visit with each action record of the button (its condition bits, its action bytes);
// false when the records are malformed, after visiting those read before the fault.
bool ForEachButtonCondition(
    const SCharacter* button,
    const std::function<void(uint16_t conditions, const uint8_t* actions, int32_t length)>& visit);
// The same over a DefineButton2 body from its u16 offset to the first condition record on.
bool ForEachButtonConditionIn(
    const uint8_t* data, int32_t length,
    const std::function<void(uint16_t conditions, const uint8_t* actions, int32_t length)>& visit);
