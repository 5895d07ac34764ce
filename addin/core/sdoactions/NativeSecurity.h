#pragma once

#include <cstdint>

class ActionInterpreter;
struct NativeCallInfo;

// Class 12: the methods of System.security by index: allowDomain (0), allowInsecureDomain (1),
// loadPolicyFile (2), chooseLocalZivPath (3), escapeDomain (4), sandboxType (5). Grants and
// policy loads are made in the acting context's name; escapeDomain and chooseLocalZivPath answer
// only the built-in context's code.
constexpr uint32_t kNativeSecurityClass = 12;

class NativeSecurity {
public:
    static void DispatchProc(ActionInterpreter* in, NativeCallInfo* call);
};
