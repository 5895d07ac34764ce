// Scripts and title read from a page's HTML: what runs, in which order, from which line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/html_scripts.h"

namespace cef_internal {
namespace {

// One script as "line:code" or "line:src=URL".
std::vector<std::string> Summary(const HtmlScripts& found) {
  std::vector<std::string> out;
  for (const HtmlScript& s : found.scripts) {
    out.push_back(std::to_string(s.start_line) + ":" + (s.src.empty() ? s.code : "src=" + s.src));
  }
  return out;
}

TEST(HtmlScripts, FindsTheScriptsABrowserRunsInItsOrder) {
  struct Case {
    const char* name;
    std::string html;
    std::vector<std::string> scripts;
  };
  const Case cases[] = {
      {"inline and files, deferred files last",
       "<script>a()</script>\n<script src=x.js defer></script><script src=\"y.js\">ignored</script>\n<script>b()",
       {"1:a()", "2:src=y.js", "3:b()", "2:src=x.js"}},
      {"types", "<script type=' text/JavaScript '>1</script><script type=module>2</script>"
                "<script type=text/template>3</script><script type=\"\">4</script>",
       {"1:1", "1:4"}},
      {"not markup: comments, raw text elements", "<!-- <script>c</script> --><style>x{}<script>s</script></style>"
                                                   "<textarea></textarea ><script>ok</script>",
       {"1:ok"}},
      {"the end tag needs its name and a delimiter", "<script>if (a</scripts) b('</script');</SCRIPT\n>",
       {"1:if (a</scripts) b('</script');"}},
      {"attributes: quotes with '>', entities, first of a name",
       "<script data-x='a>b' src=\"a.js?x=1&amp;y=2\" src=b.js></script>", {"1:src=a.js?x=1&y=2"}},
      {"lines of code that starts after the tag", "\n\n<script>\nfirst\n</script>", {"3:\nfirst\n"}},
      {"an empty src runs nothing", "<script src=''>x</script><script src>y</script>", {}},
      {"broken markup", "<script<script>a</script>< script>b</script><scr", {}},
      {"plaintext ends the markup", "<plaintext><script>x</script>", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Summary(ExtractScripts(c.html)), c.scripts);
  }
}

TEST(HtmlScripts, TheTitleIsTheFirstTitlesTextWithBlanksCollapsed) {
  EXPECT_EQ(ExtractScripts("<title>\n A &amp; B &#x263A;&#9731; &bogus; </title><title>second</title>").title,
            "A & B \u263A\u2603 &bogus;");
  EXPECT_EQ(ExtractScripts("<title><script>x</script></title>").title, "<script>x</script>");
  EXPECT_TRUE(ExtractScripts("<title><script>x</script></title>").scripts.empty());
  EXPECT_EQ(ExtractScripts("<title>" + std::string(kMaxTitleBytes + 10, 't')).title.size(), kMaxTitleBytes);
}

TEST(HtmlScripts, AtMostSoManyScripts) {
  std::string html;
  for (std::size_t i = 0; i < kMaxPageScripts + 5; ++i) html += "<script>" + std::to_string(i) + "</script>";
  const HtmlScripts found = ExtractScripts(html);
  ASSERT_EQ(found.scripts.size(), kMaxPageScripts);
  EXPECT_EQ(found.scripts.back().code, std::to_string(kMaxPageScripts - 1));
}

TEST(HtmlScripts, ClassicScriptTypes) {
  for (const char* type : {"", "text/javascript", "application/javascript", "TEXT/ECMASCRIPT", " text/jscript "}) {
    EXPECT_TRUE(IsClassicScriptType(type)) << type;
  }
  for (const char* type : {"module", "text/javascript; charset=utf-8", "json", "text/babel"}) {
    EXPECT_FALSE(IsClassicScriptType(type)) << type;
  }
}

}  // namespace
}  // namespace cef_internal
