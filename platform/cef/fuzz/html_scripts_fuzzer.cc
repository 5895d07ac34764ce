// A page's HTML from the network: the scripts and the title read from it stay inside the input
// and inside their limits, and the same input always gives the same result.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "src/html_scripts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace cef_internal;
  const std::string_view html(reinterpret_cast<const char*>(data), size);
  const HtmlScripts found = ExtractScripts(html);
  if (found.scripts.size() > kMaxPageScripts || found.title.size() > kMaxTitleBytes) std::abort();
  int lines = 1;
  for (char c : html) lines += c == '\n';
  for (const HtmlScript& s : found.scripts) {
    if (s.start_line < 1 || s.start_line > lines) std::abort();
    if (!s.code.empty() && html.find(s.code) == std::string_view::npos) std::abort();
    if (!s.code.empty() && !s.src.empty()) std::abort();
  }
  const HtmlScripts again = ExtractScripts(html);
  if (again.scripts.size() != found.scripts.size() || again.title != found.title) std::abort();
  return 0;
}
