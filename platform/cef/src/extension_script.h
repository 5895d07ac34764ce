// The script of a registered extension as it runs in each new document: every
// "native function NAME(...);" declaration becomes a function that calls the native function
// NAME of quenthApp.<extension>, which the engine binds to the extension's handler.
#pragma once

#include <string>
#include <vector>

#include "include/cef_v8.h"
#include "src/native_declarations.h"

namespace cef_internal {

class V8ContextImpl;

// Makes quenthApp.<name> with the extension's native functions (read-only, like quenthApp
// itself), then runs the rewritten code; an error goes to the console. False when the
// context has no script heap.
bool InstallExtension(V8ContextImpl& context, const std::string& name, const std::string& code,
                      const std::vector<std::string>& natives, CefRefPtr<CefV8Handler> handler);

}  // namespace cef_internal
