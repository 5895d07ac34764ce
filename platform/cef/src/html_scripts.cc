#include "src/html_scripts.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>

#include "include/internal/cef_string.h"

namespace cef_internal {
namespace {

constexpr std::string_view kRawTextElements[] = {"style", "textarea", "xmp", "iframe", "noembed", "noframes",
                                                "noscript"};
constexpr std::string_view kScriptTypes[] = {
    "text/javascript",        "application/javascript", "application/ecmascript", "application/x-ecmascript",
    "application/x-javascript", "text/ecmascript",      "text/javascript1.0",     "text/javascript1.1",
    "text/javascript1.2",     "text/javascript1.3",     "text/javascript1.4",     "text/javascript1.5",
    "text/jscript",           "text/livescript",        "text/x-ecmascript",      "text/x-javascript"};
constexpr char32_t kLastCodePoint = 0x10FFFF;
constexpr char32_t kNoBreakSpace = 0xA0;
constexpr std::size_t kMaxEntityLength = 10;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}


// The few character references a title or a URL in an attribute needs; others stay as written.
std::string DecodeEntities(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '&') {
      out.push_back(text[i++]);
      continue;
    }
    const std::size_t semi = text.find(';', i + 1);
    if (semi == std::string_view::npos || semi - i > kMaxEntityLength) {
      out.push_back(text[i++]);
      continue;
    }
    const std::string_view name = text.substr(i + 1, semi - i - 1);
    std::optional<char32_t> cp;
    if (name == "amp") cp = '&';
    else if (name == "lt") cp = '<';
    else if (name == "gt") cp = '>';
    else if (name == "quot") cp = '"';
    else if (name == "apos") cp = '\'';
    else if (name == "nbsp") cp = kNoBreakSpace;
    else if (name.size() > 1 && name[0] == '#') {
      const bool hex = name[1] == 'x' || name[1] == 'X';
      const std::string_view digits = name.substr(hex ? 2 : 1);
      char32_t value = 0;
      bool ok = !digits.empty();
      for (char c : digits) {
        const int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                      : hex && std::isxdigit(static_cast<unsigned char>(c)) ? 10 + (Lower(c) - 'a')
                                                                            : -1;
        if (d < 0 || value > kLastCodePoint) {
          ok = false;
          break;
        }
        value = value * (hex ? 16 : 10) + static_cast<char32_t>(d);
      }
      if (ok && value != 0 && value <= kLastCodePoint && (value < 0xD800 || value > 0xDFFF)) cp = value;
    }
    if (!cp) {
      out.push_back(text[i++]);
      continue;
    }
    AppendUtf8(out, *cp);
    i = semi + 1;
  }
  return out;
}

std::string CollapseBlanks(std::string_view text) {
  std::string out;
  bool blank = false;
  for (char c : text) {
    if (IsBlank(c)) {
      blank = !out.empty();
      continue;
    }
    if (blank) out.push_back(' ');
    blank = false;
    out.push_back(c);
  }
  return out;
}

struct Tag {
  std::string name;  // lower case
  std::vector<std::pair<std::string, std::string>> attributes;  // names lower case, first of a name only
  std::size_t end = 0;  // past ">"
  bool complete = false;
};

class Tokenizer {
 public:
  explicit Tokenizer(std::string_view html) : html_(html) {}

  HtmlScripts Run() {
    HtmlScripts out;
    std::vector<HtmlScript> deferred;
    bool have_title = false;
    while (pos_ < html_.size()) {
      const std::size_t lt = html_.find('<', pos_);
      if (lt == std::string_view::npos) break;
      MoveTo(lt);
      if (html_.compare(pos_, 4, "<!--") == 0) {
        const std::size_t close = html_.find("-->", pos_ + 4);
        MoveTo(close == std::string_view::npos ? html_.size() : close + 3);
        continue;
      }
      if (At(1) == '!' || At(1) == '?' || At(1) == '/') {
        const std::size_t gt = html_.find('>', pos_ + 1);
        MoveTo(gt == std::string_view::npos ? html_.size() : gt + 1);
        continue;
      }
      if (!std::isalpha(static_cast<unsigned char>(At(1)))) {
        MoveTo(pos_ + 1);
        continue;
      }
      Tag tag = ReadTag();
      MoveTo(tag.end);
      if (!tag.complete) break;
      if (tag.name == "script") {
        const std::size_t start = pos_;
        const int line = line_;
        const std::size_t close = FindEndTag("script");
        if (out.scripts.size() + deferred.size() >= kMaxPageScripts) continue;
        std::string type;
        std::optional<std::string> src;
        bool defer = false;
        for (const auto& [name, value] : tag.attributes) {
          if (name == "type") type = value;
          if (name == "src") src = DecodeEntities(value);
          if (name == "defer") defer = true;
        }
        if (!IsClassicScriptType(type)) continue;
        HtmlScript script;
        script.start_line = line;
        if (src) {
          // A script with src runs that file, whatever its element holds.
          script.src = *src;
          if (script.src.empty()) continue;  // a browser fires an error and runs nothing
          (defer ? deferred : out.scripts).push_back(std::move(script));
        } else {
          script.code = std::string(html_.substr(start, close - start));
          out.scripts.push_back(std::move(script));
        }
      } else if (tag.name == "title") {
        const std::size_t start = pos_;
        const std::size_t close = FindEndTag("title");
        if (!have_title) {
          have_title = true;
          out.title = CollapseBlanks(DecodeEntities(html_.substr(start, close - start)));
          if (out.title.size() > kMaxTitleBytes) out.title.resize(kMaxTitleBytes);
        }
      } else if (tag.name == "plaintext") {
        break;
      } else if (std::find(std::begin(kRawTextElements), std::end(kRawTextElements), tag.name) !=
                 std::end(kRawTextElements)) {
        FindEndTag(tag.name);
      }
    }
    for (HtmlScript& s : deferred) out.scripts.push_back(std::move(s));
    return out;
  }

 private:
  char At(std::size_t offset) const { return pos_ + offset < html_.size() ? html_[pos_ + offset] : '\0'; }

  void MoveTo(std::size_t to) {
    to = std::min(to, html_.size());
    if (to > pos_) line_ += static_cast<int>(std::count(html_.begin() + pos_, html_.begin() + to, '\n'));
    pos_ = to;
  }

  // pos_ is at "<" of a start tag.
  Tag ReadTag() const {
    Tag tag;
    std::size_t p = pos_ + 1;
    while (p < html_.size() && !IsBlank(html_[p]) && html_[p] != '/' && html_[p] != '>') tag.name.push_back(Lower(html_[p++]));
    for (;;) {
      while (p < html_.size() && (IsBlank(html_[p]) || html_[p] == '/')) ++p;
      if (p >= html_.size()) return tag;
      if (html_[p] == '>') break;
      std::string name;
      while (p < html_.size() && !IsBlank(html_[p]) && html_[p] != '/' && html_[p] != '>' &&
             (html_[p] != '=' || name.empty())) {
        name.push_back(Lower(html_[p++]));
      }
      while (p < html_.size() && IsBlank(html_[p])) ++p;
      std::string value;
      if (p < html_.size() && html_[p] == '=') {
        ++p;
        while (p < html_.size() && IsBlank(html_[p])) ++p;
        if (p < html_.size() && (html_[p] == '"' || html_[p] == '\'')) {
          const char quote = html_[p++];
          const std::size_t close = html_.find(quote, p);
          if (close == std::string_view::npos) return tag;
          value = std::string(html_.substr(p, close - p));
          p = close + 1;
        } else {
          while (p < html_.size() && !IsBlank(html_[p]) && html_[p] != '>') value.push_back(html_[p++]);
        }
      }
      const bool seen = std::any_of(tag.attributes.begin(), tag.attributes.end(),
                                    [&](const auto& a) { return a.first == name; });
      if (!seen) tag.attributes.emplace_back(std::move(name), std::move(value));
    }
    tag.end = p + 1;
    tag.complete = true;
    return tag;
  }

  // From pos_, finds "</name" followed by a blank, "/" or ">"; moves past its ">" and returns
  // where the end tag starts (the end of the input when there is none).
  std::size_t FindEndTag(std::string_view name) {
    std::size_t p = pos_;
    for (;;) {
      const std::size_t lt = html_.find("</", p);
      if (lt == std::string_view::npos) {
        MoveTo(html_.size());
        return html_.size();
      }
      const std::size_t after = lt + 2 + name.size();
      if (after <= html_.size() && EqualsIgnoringCase(html_.substr(lt + 2, name.size()), name) &&
          (after == html_.size() || IsBlank(html_[after]) || html_[after] == '/' || html_[after] == '>')) {
        const std::size_t gt = html_.find('>', after);
        MoveTo(gt == std::string_view::npos ? html_.size() : gt + 1);
        return lt;
      }
      p = lt + 2;
    }
  }

  std::string_view html_;
  std::size_t pos_ = 0;
  int line_ = 1;
};

}  // namespace

bool IsClassicScriptType(std::string_view type) {
  while (!type.empty() && IsBlank(type.front())) type.remove_prefix(1);
  while (!type.empty() && IsBlank(type.back())) type.remove_suffix(1);
  if (type.empty()) return true;
  return std::any_of(std::begin(kScriptTypes), std::end(kScriptTypes),
                     [&](std::string_view t) { return EqualsIgnoringCase(type, t); });
}

HtmlScripts ExtractScripts(std::string_view html) { return Tokenizer(html).Run(); }

}  // namespace cef_internal
