// The shipped extension texts in the real program on WebKit: a page finds every native each text
// declares as a function of its extension, and a text missing from the bundle is logged and
// leaves the others registered.
#include "ExtensionTexts.h"
#include "ProgramFixture.h"
#include "app/ExtensionTable.h"

#include <fmt/format.h>

#include <filesystem>
#include <string>

namespace {
// The text taken out of the bundle's copy.
constexpr std::string_view kRemoved = "gatewayMgr.js";

// Fills `expected` ({extension: [natives]}) and `absent` ([extensions]) before it runs.
constexpr char kCheckPage[] = R"(<!DOCTYPE html><html><head><title>texts</title></head><body><script>
var missing = [], natives = 0;
Object.keys(expected).forEach(function (name) {
  var extension = quenthApp[name];
  if (typeof extension !== 'object' || extension === null) { missing.push(name); return; }
  expected[name].forEach(function (native) {
    if (typeof extension[native] === 'function') ++natives; else missing.push(name + '.' + native);
  });
});
console.log('extensions ' + Object.keys(expected).length + ', natives ' + natives + ', missing [' + missing.join(' ') + ']');
absent.forEach(function (name) { console.log('absent ' + name + ': ' + typeof quenthApp[name]); });
window.close();
</script></body></html>)";

class ExtensionTextsPageTest : public ProgramFixture {};
}  // namespace

TEST_F(ExtensionTextsPageTest, EveryDeclaredNativeIsAFunctionAndAMissingTextIsLogged) {
  std::filesystem::remove(resources() / std::string(kRemoved));
  std::string expected, absent;
  size_t extensions = 0, natives = 0;
  for (const auto& row : kExtensionTable) {
    const auto text = resources() / std::string(row.resource);
    if (!std::filesystem::exists(text)) {
      absent += fmt::format("{}'{}'", absent.empty() ? "" : ",", row.name);
      continue;
    }
    std::string list;
    for (const auto& native : declaredNatives(programtest::readFile(text))) {
      list += fmt::format("{}'{}'", list.empty() ? "" : ",", native);
      ++natives;
    }
    expected += fmt::format("{}'{}':[{}]", expected.empty() ? "" : ",", row.name, list);
    ++extensions;
  }
  ASSERT_EQ(extensions, kExtensionTable.size() - 1);
  const std::string page = std::string(kCheckPage).replace(
      std::string(kCheckPage).find("<script>") + 8, 0, "\nvar expected = {" + expected + "}, absent = [" + absent + "];");
  const auto result = runPage("texts.html", page);
  const std::string log = programtest::readFile(logFile());
  ASSERT_EQ(result.exit_code, 0) << result.Describe() << log;
  EXPECT_TRUE(pageLogged(fmt::format("extensions {}, natives {}, missing []", extensions, natives))) << log;
  EXPECT_TRUE(pageLogged("absent gatewayMgr: undefined")) << log;
  // The missing text has its line, the others none.
  for (const auto& row : kExtensionTable) {
    const std::string line = fmt::format("No script {} for the extension {}; not registered", row.resource, row.name);
    EXPECT_EQ(log.find(line) != std::string::npos, row.resource == kRemoved) << line;
  }
}
