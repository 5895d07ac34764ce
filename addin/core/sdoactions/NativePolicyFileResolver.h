#pragma once

#include <cstdint>

class ActionInterpreter;
struct NativeCallInfo;

// Class 15: System.security.PolicyFileResolver's resolve(url). The player's permission check
// answers later (or at once) with onResolveSuccess(url) or onResolveFailure(url) broadcast to
// the resolver's listeners.
constexpr uint32_t kNativePolicyFileResolverClass = 15;
void PolicyFileResolverDispatchProc(ActionInterpreter* interp, NativeCallInfo* call);
