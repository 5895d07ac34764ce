// PrintJob through script: supported and constructible only in the primordial player, and without
// a peer every answer is undefined, start() false and addPage() refused with Error 2057.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScriptRunner.h"

namespace {

const char* kPrintScript =
    "import zorvel.printing.PrintJob;\n"
    "import zorvel.printing.PrintJobOptions;\n"
    "import zorvel.printing.PrintJobOrientation;\n"
    "import zorvel.display.Sprite;\n"
    "import zorvel.geom.Rectangle;\n"
    "trace(PrintJob.isSupported);\n"
    "try {\n"
    "    var job: PrintJob = new PrintJob();\n"
    "    trace(job.start(), job.paperWidth, job.pageHeight, job.orientation);\n"
    "    try { job.addPage(new Sprite(), new Rectangle(0, 0, 10, 10), new PrintJobOptions(true), 2); }\n"
    "    catch (e: Error) { trace('addPage', e.errorID); }\n"
    "    job.send();\n"
    "} catch (e: Error) { trace('new', e.errorID); }\n"
    "trace(PrintJobOrientation.LANDSCAPE, PrintJobOrientation.PORTRAIT, new PrintJobOptions().printAsBitmap);\n";

TEST(PrintJob, OnlyThePrimordialPlayerPrintsAndWithoutAPeerNothingIsPrinted) {
    struct Case {
        bool mainPlayer;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {true, {"true", "false 0 0 null", "addPage 2057", "landscape portrait false"}},
        {false, {"false", "new 3731", "landscape portrait false"}},
    };
    for (const Case& c : cases) {
        ScriptRunOptions options;
        options.remote = true;
        options.mainPlayer = c.mainPlayer;
        ScriptRun run = RunPrograms({kPrintScript}, options);
        ASSERT_TRUE(run.booted);
        EXPECT_EQ(run.uncaught, 0);
        EXPECT_EQ(run.lines, c.lines) << c.mainPlayer;
    }
}

}  // namespace
