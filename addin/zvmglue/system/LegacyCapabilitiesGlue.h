#pragma once
// The legacy engine's System.capabilities (native class 11): member 0 fills the object it is given
// (else its this object) with the player's capability record and this platform's part, as the
// script VM's Capabilities reads them; member 1 answers the runtime's setting 4. The library movie
// fills System.capabilities once for every global object.

#include <cstdint>

class ActionInterpreter;
struct NativeCallInfo;

namespace LegacyCapabilities {

constexpr uint32_t kClassId = 11;
constexpr int32_t kFill = 0;
constexpr int32_t kSetting = 1;

void DispatchProc(ActionInterpreter* in, NativeCallInfo* call);

}  // namespace LegacyCapabilities
