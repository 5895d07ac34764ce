// System.setClipboard: only the main player's script, only inside the user's own event, writes the
// platform's pasteboard.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ScriptRunner.h"
#include "core/CorePlayer.h"
#include "platform/osx/MacPasteboard.h"
#include "vm/memory/SystemAlloc.h"
#include "zvmglue/PlayerZvmCore.h"

namespace {

std::string PasteboardText() {
    char* text = CopyPasteboardString(kPasteboardTypeString);
    std::string out = text != nullptr ? text : "";
    zvm::systemFree(text);
    return out;
}

const char* const kProgram =
    "import zorvel.system.System;\n"
    "try { System.setClipboard(null); } catch (e) { trace(\"null\", e.errorID); }\n"
    "try { System.setClipboard(\"copied \\u00e9\"); trace(\"set\"); } catch (e) { trace(\"refused\", e.errorID); }\n";

}  // namespace

TEST(SystemClipboard, OnlyTheMainPlayersScriptInsideAUserEventWritesThePasteboard) {
    struct Case {
        bool mainPlayer;
        bool userEvent;
        std::vector<std::string> lines;
        std::string pasteboard;
    };
    const Case cases[] = {
        {true, true, {"null 2007", "set"}, "copied \xC3\xA9"},
        {true, false, {"null 2007", "refused 2176"}, "before"},
        // A worker's call changes nothing, and checks nothing.
        {false, true, {"set"}, "before"},
    };
    for (const Case& c : cases) {
        SetClipboardText("before", 10);
        ScriptRunOptions options;
        options.mainPlayer = c.mainPlayer;
        options.dwzVersion = 10;
        options.before = [&](PlayerZvmCore* core) {
            if (c.userEvent) ++core->player()->userEventDepth;
        };
        options.after = [&](PlayerZvmCore* core) {
            if (c.userEvent) --core->player()->userEventDepth;
        };
        ScriptRun run = RunPrograms({kProgram}, options);
        ASSERT_TRUE(run.booted);
        EXPECT_EQ(run.lines, c.lines) << c.mainPlayer << c.userEvent;
        EXPECT_EQ(PasteboardText(), c.pasteboard) << c.mainPlayer << c.userEvent;
    }
}
