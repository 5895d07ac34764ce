// The "native function NAME(...);" declarations of an extension's code and their rewriting into
// calls of quenthApp.<extension>.NAME; without a script engine, so that every engine backend uses it.
#include "src/native_declarations.h"

#include <cctype>
#include <cstdio>
#include <string_view>

namespace cef_internal {
namespace {

constexpr std::string_view kNative = "native";
constexpr std::string_view kFunction = "function";

bool IsIdent(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'; }
bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// A JavaScript string literal of the text.
std::string Quote(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace

std::vector<NativeDeclaration> ScanNativeDeclarations(const std::string& code) {
  std::vector<NativeDeclaration> found;
  std::size_t pos = 0;
  while ((pos = code.find(kNative, pos)) != std::string::npos) {
    const std::size_t begin = pos;
    const bool starts_word = pos == 0 || !IsIdent(code[pos - 1]);
    std::size_t p = pos + kNative.size();
    pos = p;
    if (!starts_word || p >= code.size() || !IsSpace(code[p])) continue;
    while (p < code.size() && IsSpace(code[p])) ++p;
    if (code.compare(p, kFunction.size(), kFunction) != 0) continue;
    p += kFunction.size();
    if (p >= code.size() || !IsSpace(code[p])) continue;
    while (p < code.size() && IsSpace(code[p])) ++p;
    const std::size_t name_start = p;
    while (p < code.size() && IsIdent(code[p])) ++p;
    if (p == name_start) continue;
    const std::size_t name_end = p;
    while (p < code.size() && IsSpace(code[p])) ++p;
    if (p >= code.size() || code[p] != '(') continue;
    const std::size_t close = code.find(')', p + 1);
    if (close == std::string::npos) continue;
    NativeDeclaration d;
    d.name = code.substr(name_start, name_end - name_start);
    d.parameters = code.substr(p + 1, close - p - 1);
    d.begin = begin;
    std::size_t end = close + 1;
    std::size_t q = end;
    while (q < code.size() && IsSpace(code[q]) && code[q] != '\n') ++q;
    if (q < code.size() && code[q] == ';') end = q + 1;
    d.end = end;
    found.push_back(std::move(d));
    pos = end;
  }
  return found;
}

std::vector<std::string> DeclaredNativeFunctions(const std::string& code) {
  std::vector<std::string> names;
  for (const NativeDeclaration& d : ScanNativeDeclarations(code)) names.push_back(d.name);
  return names;
}

std::string RewriteNativeDeclarations(const std::string& code, const std::string& extension_name) {
  std::string out;
  std::size_t copied = 0;
  for (const NativeDeclaration& d : ScanNativeDeclarations(code)) {
    out.append(code, copied, d.begin - copied);
    // Line breaks inside the declaration stay, so that the lines after it keep their numbers.
    std::string parameters = d.parameters;
    out += "function " + d.name + "(" + parameters + ") { return " + std::string(kAppObject) + "[" + Quote(extension_name) +
           "][" + Quote(d.name) + "].apply(this, arguments); }";
    copied = d.end;
  }
  out.append(code, copied, std::string::npos);
  return out;
}

}  // namespace cef_internal
