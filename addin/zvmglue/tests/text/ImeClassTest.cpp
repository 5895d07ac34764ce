// IME: script reaches the input method of the main player's view; a worker's player reads it as
// off and changes nothing, and what the input method refuses is Error 2063.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScriptRunner.h"
#include "core/CorePlayer/CorePlayer.h"
#include "core/sobject/testing/ScriptedView.h"
#include "zvmglue/host/PlayerZvmCore.h"

namespace {

using Lines = std::vector<std::string>;

// An input method that takes one conversion mode and compositions, refuses conversions, and
// records every request.
class InputMethodView final : public ScriptedView {
public:
    using ScriptedView::ScriptedView;
    void EnableIME(bool on) override {
        enabled = on;
        calls.push_back(on ? "enable" : "disable");
    }
    bool IsIMEEnabled() override { return enabled; }
    std::string GetIMEConversionMode() override { return mode; }
    bool SetIMEConversionMode(const std::string& wanted) override {
        calls.push_back("mode " + wanted);
        if (wanted != "JAPANESE_HIRAGANA") return false;
        mode = wanted;
        return true;
    }
    bool SetCompositionString(const std::u16string& text) override {
        calls.push_back("composition " + std::to_string(text.size()));
        return true;
    }
    bool DoConversion() override {
        calls.push_back("convert");
        return false;
    }
    void CompositionSelectionChanged(int32_t start, int32_t end) override {
        calls.push_back("selection " + std::to_string(start) + " " + std::to_string(end));
    }
    void CompositionAbandoned(int32_t how) override { calls.push_back("abandoned " + std::to_string(how)); }

    bool enabled = false;
    std::string mode = "ALPHANUMERIC_HALF";
    Lines calls;
};

const char* const kProgram = R"(
import zorvel.system.IME;
import zorvel.system.System;
function attempt(what: String, f: Function): void {
    try { f(); trace(what, "done"); } catch (e) { trace(what, e.errorID); }
}
trace("ime", System.ime != null, System.ime === System.ime, IME.isSupported);
trace("enabled", IME.enabled);
IME.enabled = true;
trace("enabled", IME.enabled, IME.conversionMode);
attempt("null mode", function(): void { IME.conversionMode = null; });
attempt("korean", function(): void { IME.conversionMode = "KOREAN"; });
attempt("hiragana", function(): void { IME.conversionMode = "JAPANESE_HIRAGANA"; });
attempt("null composition", function(): void { IME.setCompositionString(null); });
attempt("composition", function(): void { IME.setCompositionString("ab\u00e9"); });
attempt("convert", function(): void { IME.doConversion(); });
IME.compositionSelectionChanged(1, 2);
IME.compositionAbandoned();
trace("mode", IME.conversionMode);
attempt("new", function(): void { new IME(); });
)";

}  // namespace

TEST(ImeClass, OnlyTheMainPlayerReachesTheViewsInputMethod) {
    struct Case {
        bool mainPlayer;
        Lines lines;
        Lines calls;
    };
    const Case cases[] = {
        {true,
         {"ime true true true", "enabled false", "enabled true ALPHANUMERIC_HALF", "null mode 2007", "korean 2063",
          "hiragana done", "null composition 2007", "composition done", "convert 2063", "mode JAPANESE_HIRAGANA",
          "new 2012"},
         {"enable", "mode KOREAN", "mode JAPANESE_HIRAGANA", "composition 3", "convert", "selection 1 2",
          "abandoned 1"}},
        // A worker: no IME object, nothing changes or is checked; the composition notices still go.
        {false,
         {"ime false true false", "enabled false", "enabled false null", "null mode done", "korean done",
          "hiragana done", "null composition done", "composition done", "convert done", "mode null", "new 2012"},
         {"selection 1 2", "abandoned 1"}},
    };
    for (const Case& c : cases) {
        ScriptedViewOf<InputMethodView> shownView;
        InputMethodView& view = shownView.client;
        ScriptRunOptions options;
        options.mainPlayer = c.mainPlayer;
        options.before = [&](PlayerZvmCore* core) { core->player()->SetView(&shownView.view); };
        options.after = [&](PlayerZvmCore* core) { core->player()->SetView(nullptr); };
        ScriptRun run = RunPrograms({kProgram}, options);
        ASSERT_TRUE(run.booted);
        EXPECT_EQ(run.lines, c.lines) << c.mainPlayer;
        EXPECT_EQ(view.calls, c.calls) << c.mainPlayer;
    }
}

TEST(ImeClass, WithoutAViewTheMainPlayersRequestsAreRefused) {
    ScriptRunOptions options;
    options.mainPlayer = true;
    ScriptRun run = RunPrograms({R"(
import zorvel.system.IME;
trace(IME.enabled, IME.conversionMode);
try { IME.conversionMode = "KOREAN"; } catch (e) { trace(e.errorID); }
try { IME.doConversion(); } catch (e) { trace(e.errorID); }
IME.enabled = true;
IME.compositionAbandoned();
trace(IME.enabled);
)"},
                                options);
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.lines, (Lines{"false null", "2063", "2063", "false"}));
}
