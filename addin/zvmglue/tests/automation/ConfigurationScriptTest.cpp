// zorvel.automation.Configuration through script: the test configuration is the runtime's support
// report as the settings start read it (here an unsigned support file: status 2, then its text);
// the device configuration stays null whatever is set.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ScriptRunner.h"
#include "core/CorePlayer/CorePlayer.h"
#include "core/PlayerHost/CoreGlobals.h"
#include "core/ZorvelFileString.h"
#include "platform/osx/OSXFileSystem.h"
#include "testpeers/tempdirectory.h"

namespace {

struct ReportGlobals : CoreGlobals {
    void StartPlatform() override {}
    void StopPlatform() override {}
    std::unique_ptr<CoreFileSystem> NewFileSystem() override { return nullptr; }
};

TEST(AutomationConfiguration, TheTestConfigurationIsTheSupportReport) {
    quenth::testpeers::TempDirectory folder("configuration");
    std::ofstream(folder.Path() / "ss.cfg") << "AutomationLine=1\n";
    ReportGlobals globals;
    OSXFileSystem fs;
    ASSERT_TRUE(globals.ReadSupportConfig(fs, ZorvelFileString(folder.Path().c_str())));
    ASSERT_EQ(globals.supportReport(), "Status = 2\r\nAutomationLine=1\n");
    ScriptRunOptions options;
    options.makePlayer = [&globals] { return std::make_unique<CorePlayer>(&globals, nullptr, nullptr); };
    const ScriptRun run = RunPrograms({"import zorvel.automation.Configuration;\n"
                                       "var text: String = Configuration.testAutomationConfiguration;\n"
                                       "trace(text == 'Status = 2\\r\\nAutomationLine=1\\n', text.length);\n"
                                       "Configuration.deviceConfiguration = 'device';\n"
                                       "trace(Configuration.deviceConfiguration);\n"},
                                      options);
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (std::vector<std::string>{"true 29", "null"}));
}

}  // namespace
