// The shipped extension texts in the real program on WebKit: a page finds every native each text
// declares as a function of its extension and the texts' own objects, and a text missing from the
// bundle leaves its extension out, without a word, and the others registered.
#include "ExtensionTexts.h"
#include "ProgramFixture.h"
#include "app/ExtensionTable.h"

#include <fmt/format.h>

#include <filesystem>
#include <string>

namespace {
// Given `expected` ({extension: [natives]}) and `absent` ([extensions]), logs what the page has.
constexpr char kCheckScript[] = R"(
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
console.log('toast objects ' + typeof QuenthToastManager.createToast + ' ' + typeof QuenthToastWindow.prototype.removeToast);
window.close();
)";

class ExtensionTextsPageTest : public ProgramFixture {
 protected:
  // Runs the check on a page after taking `removed` (if any) out of the bundle's copy; the log.
  std::string check(const std::string& removed = "") {
    if (!removed.empty()) std::filesystem::remove(resources() / removed);
    std::string expected, absent;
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
    const auto result = runPage("texts.html", "<!DOCTYPE html><html><head><title>texts</title></head><body><script>"
                                              "var expected = {" + expected + "}, absent = [" + absent + "];" +
                                              kCheckScript + "</script></body></html>");
    const std::string log = programtest::readFile(logFile());
    EXPECT_EQ(result.exit_code, 0) << result.Describe() << log;
    return log;
  }
  size_t extensions = 0;
  size_t natives = 0;
};
}  // namespace

TEST_F(ExtensionTextsPageTest, EveryDeclaredNativeIsAFunctionOfItsExtension) {
  const std::string log = check();
  ASSERT_EQ(extensions, kExtensionTable.size());
  EXPECT_GT(natives, extensions);
  EXPECT_TRUE(pageLogged(fmt::format("extensions {}, natives {}, missing []", extensions, natives))) << log;
  // The texts' own code ran without an error.
  EXPECT_TRUE(pageLogged("toast objects function function")) << log;
  EXPECT_EQ(log.find("No script "), std::string::npos) << log;
}

TEST_F(ExtensionTextsPageTest, AMissingTextLeavesItsExtensionOutSilentlyAndTheOthersRegister) {
  const std::string removed = "gatewayMgr.js";
  const std::string log = check(removed);
  ASSERT_EQ(extensions, kExtensionTable.size() - 1);
  EXPECT_TRUE(pageLogged(fmt::format("extensions {}, natives {}, missing []", extensions, natives))) << log;
  EXPECT_TRUE(pageLogged("absent gatewayMgr: undefined")) << log;
  // The renderer says nothing of the missing text.
  EXPECT_EQ(log.find(removed), std::string::npos) << log;
}
