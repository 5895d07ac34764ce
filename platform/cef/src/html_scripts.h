// What the layer reads of a page's HTML: its scripts, in the order a browser runs them, and its
// title. A small tokenizer, not an HTML parser: it knows tags, attributes, comments and the
// elements whose text is not markup (style, textarea, ...), and nothing of the tree. Any input
// gives a result; nothing is read outside it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace cef_internal {

inline constexpr std::size_t kMaxPageScripts = 512;
inline constexpr std::size_t kMaxTitleBytes = 4096;

struct HtmlScript {
  std::string code;     // inline code; empty for a script with src
  std::string src;      // the src attribute, entities decoded; empty for inline code
  int start_line = 1;   // the line of the document on which the code starts
};

struct HtmlScripts {
  std::string title;                 // of the first <title>, entities decoded, blanks collapsed
  std::vector<HtmlScript> scripts;   // classic scripts in the order they run (deferred last)
};

HtmlScripts ExtractScripts(std::string_view html);

// Whether a script's type attribute names a classic script (empty or a JavaScript MIME type).
bool IsClassicScriptType(std::string_view type);

}  // namespace cef_internal
