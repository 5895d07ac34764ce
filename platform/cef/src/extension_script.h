// The script of a registered extension as it runs in each new document: every
// "native function NAME(...);" declaration becomes a function that calls the native function
// NAME of quenthApp.<extension>, which the engine binds to the extension's handler.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "include/cef_v8.h"

namespace cef_internal {

class V8ContextImpl;

struct NativeDeclaration {
  std::string name;
  std::string parameters;  // the text between the parentheses
  std::size_t begin = 0;   // of "native"
  std::size_t end = 0;     // past ")" and a ";" that follows
};

// The declarations in the code, in order (the scan ignores strings and comments).
std::vector<NativeDeclaration> ScanNativeDeclarations(const std::string& code);
// The names declared "native function name(" in an extension's code.
std::vector<std::string> DeclaredNativeFunctions(const std::string& code);
// The code with its declarations replaced.
std::string RewriteNativeDeclarations(const std::string& code, const std::string& extension_name);

// Makes quenthApp.<name> with the extension's native functions (read-only, like quenthApp
// itself), then runs the rewritten code; an error goes to the console. False when the
// context has no script heap.
bool InstallExtension(V8ContextImpl& context, const std::string& name, const std::string& code,
                      const std::vector<std::string>& natives, CefRefPtr<CefV8Handler> handler);

}  // namespace cef_internal
