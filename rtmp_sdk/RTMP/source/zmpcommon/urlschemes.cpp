#include "zmpcommon/urlschemes.h"

namespace zmp {

const UrlScheme* FindUrlScheme(std::string_view scheme) {
  for (const UrlScheme* row : kUrlSchemes) {
    if (row->name.size() != scheme.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < scheme.size() && same; ++i) {
      const char c = scheme[i] >= 'A' && scheme[i] <= 'Z' ? static_cast<char>(scheme[i] - 'A' + 'a') : scheme[i];
      same = c == row->name[i];
    }
    if (same) return row;
  }
  return nullptr;
}

}  // namespace zmp
