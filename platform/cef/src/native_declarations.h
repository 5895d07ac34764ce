// The native function declarations of extension code: found and rewritten into calls of the
// functions that the engine binds on quenthApp.<extension>.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace cef_internal {

// The object that holds one object of native functions per extension.
inline constexpr char kAppObject[] = "quenthApp";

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

}  // namespace cef_internal
