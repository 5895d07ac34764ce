#include "mac/NSLocale.h"

#include <cctype>
#include <cstdlib>

NSLocale NSLocale::currentLocale() {
  std::string value;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(name);
    if (v != nullptr && *v != '\0') {
      value = v;
      break;
    }
  }
  std::string code;
  for (char c : value) {
    if (!std::isalpha(static_cast<unsigned char>(c))) break;
    code += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  if (code.empty() || code == "c" || code == "posix") code = "en";
  return NSLocale(code);
}
