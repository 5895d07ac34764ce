// Typed text and the input method's composition through script: the view's calls on the focused
// object reach "textInput" listeners and the IIMEClient that an "imeStartComposition" listener
// hands over, with the client's errors kept from the view.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "MadeDisplayObjects.h"
#include "StageMovieRun.h"
#include "core/CorePlayer/CorePlayer.h"
#include "core/PlayerHost/View.h"
#include "core/edittext/testing/FixedDevice.h"
#include "core/sdisplay/EditTextObject.h"
#include "core/sobject/testing/ScriptedView.h"
#include "zvmglue/geometry/RectangleGlue.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/text/TextInputGlue.h"

namespace {

using Lines = std::vector<std::string>;
using TI = InteractiveTextInput;

// A view with an input method: it gives two clauses and records what script's side asked of it.
class ImeView final : public ScriptedView {
public:
    using ScriptedView::ScriptedView;
    bool ClientHandlesIme() override { return ownClient; }
    void EnableIME(bool enabled) override { calls.push_back(enabled ? "enable" : "disable"); }
    void SetImeUpdating(bool updating) override { calls.push_back(updating ? "updating" : "updated"); }
    void SetImeCompositionDispatch(bool on) override { calls.push_back(on ? "asking" : "asked"); }

    bool ownClient = false;
    Lines calls;
};

// Clients by name: "a" answers everything, "c" has an empty composition, an empty text and a
// confirmation that throws, "e" throws from every member.
const char* kProgram = R"(
package {
import zorvel.display.Sprite;
import zorvel.events.IMEEvent;
import zorvel.events.TextEvent;
import zorvel.geom.Rectangle;
import zorvel.text.ime.CompositionAttributeRange;
import zorvel.text.ime.IIMEClient;
public class Main extends Sprite {
    public function Main() {
        super();
        var a: Sprite = new Sprite(); var b: Sprite = new Sprite(); var c: Sprite = new Sprite();
        var e: Sprite = new Sprite(); var inner: Sprite = new Sprite();
        addChild(a); addChild(b); addChild(c); addChild(e); a.addChild(inner);
        listen(a, new Client("a", 2, 6, 7, 3, "typed"));
        listen(c, new Client("c", 5, 5, -1, 4, ""));
        listen(e, new Client("e", 0, 0, 0, 0, null));
    }
    private function listen(s: Sprite, c: Client): void {
        s.addEventListener("imeStartComposition", function(ev: IMEEvent): void {
            trace("asked", c.name, ev.bubbles, ev.cancelable, ev.imeClient == null, ev.text == "");
            ev.imeClient = c;
        });
        s.addEventListener("textInput", function(ev: TextEvent): void {
            trace("typed", c.name, ev.text, ev.bubbles, ev.cancelable, ev.target == s);
            ev.preventDefault();
        });
    }
}
}
import zorvel.geom.Rectangle;
import zorvel.text.ime.CompositionAttributeRange;
import zorvel.text.ime.IIMEClient;
class Client implements IIMEClient {
    public var name: String;
    private var s: int; private var e: int; private var anchor: int; private var active: int;
    private var range: String;
    public function Client(name: String, s: int, e: int, anchor: int, active: int, range: String) {
        this.name = name; this.s = s; this.e = e; this.anchor = anchor; this.active = active; this.range = range;
    }
    private function check(): void { if (name == "e") throw new Error("client " + name); }
    public function updateComposition(text: String, attributes: Vector.<CompositionAttributeRange>,
                                      s: int, e: int): void {
        var a: String = attributes == null ? "none" : "";
        for (var i: int = 0; attributes != null && i < attributes.length; i++) {
            var r: CompositionAttributeRange = attributes[i];
            a += "[" + r.relativeStart + "," + r.relativeEnd + (r.selected ? ",sel" : "") + (r.converted ? ",conv" : "") + "]";
        }
        trace("update", name, text, a, s, e);
    }
    public function confirmComposition(text: String = null, preserveSelection: Boolean = false): void {
        trace("confirm", name, text, preserveSelection);
        if (name != "a") throw new Error("refused");
    }
    public function getTextBounds(s: int, e: int): Rectangle {
        check();
        return s < 0 ? null : new Rectangle(s, e, 10.4, 20.6);
    }
    public function selectRange(a: int, b: int): void { trace("select", name, a, b); throw new Error("ignored"); }
    public function getTextInRange(s: int, e: int): String { check(); return range; }
    public function get compositionStartIndex(): int { check(); return s; }
    public function get compositionEndIndex(): int { check(); return e; }
    public function get verticalTextLayout(): Boolean { check(); return name == "a"; }
    public function get selectionAnchorIndex(): int { check(); return anchor; }
    public function get selectionActiveIndex(): int { check(); return active; }
}
)";

struct Range {
    bool ok;
    int32_t start;
    int32_t end;
    bool operator==(const Range&) const = default;
};

Range Composition(DisplayObject* o) {
    Range r{false, 42, 42};
    r.ok = TI::GetCompositionRange(o, &r.start, &r.end);
    return r;
}

TEST(TextInput, TheViewsCallsReachTheScriptClientAndItsErrorsStayThere) {
    MadeDisplayObjects made;
    ScriptedViewOf<ImeView> shownView;
    ImeView& view = shownView.client;
    auto checks = [&](CorePlayer* player, PlayerZvmCore*, int32_t tick) {
        if (tick != 1) return;
        // The document's five sprites are the last objects made.
        ASSERT_GE(made.objects.size(), 5u);
        DisplayObject* const* five = &made.objects[made.objects.size() - 5];
        DisplayObject* a = five[0];
        DisplayObject* b = five[1];
        DisplayObject* c = five[2];
        DisplayObject* e = five[3];
        DisplayObject* inner = five[4];
        // Without a view nothing is asked or dispatched.
        EXPECT_FALSE(TI::HasImeStartCompositionListener(a));
        TI::UpdateComposition(a, u"x", 0, 1);
        EXPECT_EQ(Composition(a), (Range{false, 42, 42}));
        player->SetView(&shownView.view);
        shownView.view.GetCompositionClauses() = {{0, 2, 1}, {2, 5, 256}};

        // Nobody hands a client: the input method is switched off.
        EXPECT_FALSE(TI::HasImeStartCompositionListener(b));
        TI::UpdateComposition(b, u"x", 0, 1);
        EXPECT_FALSE(TI::DispatchTextInput(b, u"b"));
        EXPECT_EQ(view.calls, (Lines{"disable"}));
        view.calls.clear();

        // The listener hands its client over; the clauses arrive as attribute ranges.
        EXPECT_TRUE(TI::HasImeStartCompositionListener(a));
        EXPECT_TRUE(TI::HasImeStartCompositionListener(inner));
        EXPECT_EQ(Composition(a), (Range{false, 42, 42}));
        TI::UpdateComposition(a, u"nihon", 0, 2);
        EXPECT_EQ(view.calls, (Lines{"asking", "asked", "updating", "updated"}));
        EXPECT_EQ(Composition(a), (Range{true, 2, 6}));
        int32_t start = 0;
        int32_t end = 0;
        bool hasClient = false;
        EXPECT_TRUE(TI::GetSelectionRange(a, &start, &end, &hasClient));
        EXPECT_EQ(start, 3);
        EXPECT_EQ(end, 7);
        EXPECT_TRUE(hasClient);
        IntRect rect;
        EXPECT_TRUE(TI::GetTextBounds(a, 1, 4, &rect));
        EXPECT_EQ(rect.xmin, 1);
        EXPECT_EQ(rect.xmax, 11);
        EXPECT_EQ(rect.ymin, 4);
        EXPECT_EQ(rect.ymax, 25);
        EXPECT_FALSE(TI::GetTextBounds(a, -1, 0, &rect));
        EXPECT_TRUE(TI::IsVerticalTextLayout(a));
        TI::SelectRange(a, 1, 2);
        std::u16string text;
        EXPECT_TRUE(TI::GetTextInRange(a, 0, 3, &text));
        EXPECT_EQ(text, u"typed");
        EXPECT_TRUE(TI::DispatchTextInput(a, u"ab"));
        // Confirmation: the client first, then the text as typed input; the client is let go.
        TI::ConfirmComposition(a, u"done", true);
        EXPECT_EQ(Composition(a), (Range{false, 42, 42}));
        EXPECT_FALSE(TI::IsVerticalTextLayout(a));

        // An empty composition, and an empty text that loses the client its place.
        TI::UpdateComposition(c, u"k", 0, 1);
        EXPECT_EQ(Composition(c), (Range{false, 5, 5}));
        EXPECT_FALSE(TI::GetSelectionRange(c, &start, &end, &hasClient));
        EXPECT_EQ(start, -1);
        EXPECT_EQ(end, 4);
        EXPECT_TRUE(hasClient);
        text = u"kept";
        EXPECT_FALSE(TI::GetTextInRange(c, 0, 1, &text));
        EXPECT_EQ(text, u"kept");
        EXPECT_EQ(Composition(c), (Range{false, 42, 42}));
        // A confirmation that throws sends no typed text and still lets the client go.
        TI::UpdateComposition(c, u"k", 0, 1);
        TI::ConfirmComposition(c, u"k", false);
        EXPECT_EQ(Composition(c), (Range{false, 42, 42}));

        // Every member of this client throws: the answers are false and -1.
        TI::UpdateComposition(e, u"z", 0, 1);
        EXPECT_EQ(Composition(e), (Range{false, -1, -1}));
        EXPECT_FALSE(TI::GetSelectionRange(e, &start, &end, &hasClient));
        EXPECT_EQ(start, -1);
        EXPECT_EQ(end, -1);
        EXPECT_TRUE(hasClient);
        EXPECT_FALSE(TI::IsVerticalTextLayout(e));
        EXPECT_FALSE(TI::GetTextBounds(e, 0, 1, &rect));
        EXPECT_FALSE(TI::GetTextInRange(e, 0, 1, &text));
        EXPECT_EQ(Composition(e), (Range{false, 42, 42}));

        // A view whose own text client takes the composition leaves script out of it.
        view.ownClient = true;
        view.calls.clear();
        TI::UpdateComposition(a, u"y", 0, 1);
        EXPECT_FALSE(TI::GetSelectionRange(a, &start, &end, &hasClient));
        EXPECT_FALSE(hasClient);
        EXPECT_TRUE(view.calls.empty());
        player->SetView(nullptr);
    };
    stagemovie::MovieRun run = stagemovie::Play(stagemovie::DocumentMovie(kProgram, "Main", 1), 2, checks);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (Lines{
                             "-- tick",
                             "asked a false false true true",
                             "update a nihon [0,2,sel][2,5,conv] 0 2",
                             "select a 1 2",
                             "typed a ab true true true",
                             "confirm a done true",
                             "typed a done true true true",
                             "asked c false false true true",
                             "update c k [0,2,sel][2,5,conv] 0 1",
                             "asked c false false true true",
                             "update c k [0,2,sel][2,5,conv] 0 1",
                             "confirm c k false",
                             "asked e false false true true",
                             "update e z [0,2,sel][2,5,conv] 0 1",
                             "-- tick",
                         }));
}

// Without a focused text field the View's text input goes to the focused object's script client:
// typed text as its "textInput", the composition to the client with the View's clauses, the end
// to its confirmation; with nothing focused the View finds no target.
// The program's routing of text: the focused field, else the script client of the focused object.
void InstallTextTargets() {
    View::s_text.focusedEditText = [](CorePlayer* player) { return player->FocusedEditTextTarget(); };
    View::s_text.textInputClient = [](CorePlayer* player) -> ViewTextTarget* {
        return player->scriptTextInputClient ? player->scriptTextInputClient() : nullptr;
    };
}

TEST(TextInput, TheViewRoutesTextToTheFocusedObjectsClient) {
    MadeDisplayObjects made;
    InstallTextTargets();
    std::vector<bool> results;
    auto checks = [&](CorePlayer* player, PlayerZvmCore*, int32_t tick) {
        if (tick != 1) return;
        ASSERT_GE(made.objects.size(), 5u);
        DisplayObject* a = made.objects[made.objects.size() - 5];
        ScriptedViewOf<ImeView> shownView(player, player->GetDisplayList());
        View& view = shownView.view;
        player->SetView(&view);
        results.push_back(view.InsertText(u"none"));
        player->GetDisplayList()->SetFocusObject(a->node(), DisplayList::kFocusRestore, false, 0);
        results.push_back(view.InsertText(u"hi"));
        view.GetCompositionClauses() = {{0, 1, 1}};
        results.push_back(view.SetCompositionText(u"ni", 0, 1));
        int32_t start = 0, end = 0;
        results.push_back(view.GetCompositionRange(&start, &end));
        EXPECT_EQ(std::pair(start, end), std::pair(2, 6));
        SRECT rect;
        results.push_back(view.GetCharacterRect(1, 4, &rect));
        EXPECT_EQ(rect.xmin, 20);  // the client's pixels in stage twips
        EXPECT_EQ(rect.xmax, 220);
        view.EndComposition(true);
        EXPECT_TRUE(view.GetCompositionClauses().empty());
        player->SetView(nullptr);
    };
    stagemovie::MovieRun run = stagemovie::Play(stagemovie::DocumentMovie(kProgram, "Main", 1), 2, checks);
    View::s_text = ViewTextHooks{};
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(results, (std::vector<bool>{false, true, true, true, true}));
    EXPECT_EQ(run.lines, (Lines{
                             "-- tick",
                             "typed a hi true true true",
                             "asked a false false true true",
                             "update a ni [0,1,sel] 0 1",
                             "confirm a ni true",
                             "typed a ni true true true",
                             "-- tick",
                         }));
}

// A view whose platform input method ends its composition by itself.
class EndingImeView final : public ScriptedView {
public:
    using ScriptedView::ScriptedView;
    bool IsLegacyTextInput() override { return false; }
    bool EndSystemComposition(bool) override { return ++ended, true; }
    int32_t ended = 0;
};

// Abandoning a composition the platform ended itself still confirms it to script's input-method
// client while there is one; without one (the last confirmation let go of it) script hears
// nothing, though an object has the focus.
TEST(TextInput, AnAbandonedCompositionIsConfirmedOnlyToAClient) {
    MadeDisplayObjects made;
    InstallTextTargets();
    int32_t ended = 0;
    auto checks = [&](CorePlayer* player, PlayerZvmCore*, int32_t tick) {
        if (tick != 1) return;
        ASSERT_GE(made.objects.size(), 5u);
        DisplayObject* a = made.objects[made.objects.size() - 5];
        ScriptedViewOf<EndingImeView> shownView(player, player->GetDisplayList());
        View& view = shownView.view;
        player->SetView(&view);
        player->GetDisplayList()->SetFocusObject(a->node(), DisplayList::kFocusRestore, false, 0);
        view.SetCompositionText(u"ni", 0, 1);
        view.AbandonComposition(true);
        view.AbandonComposition(true);
        ended = shownView.client.ended;
        player->SetView(nullptr);
    };
    stagemovie::MovieRun run = stagemovie::Play(stagemovie::DocumentMovie(kProgram, "Main", 1), 2, checks);
    View::s_text = ViewTextHooks{};
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(ended, 2);
    EXPECT_EQ(run.lines, (Lines{"-- tick", "asked a false false true true", "update a ni none 0 1", "confirm a ni true",
                                "typed a ni true true true", "-- tick"}));
}

// Fields measured by a device of one fixed advance.
class FixedFieldHost final : public EditTextHost {
public:
    RichEdit::DeviceFactory GetDeviceFactory() override { return &FixedDevice::Make; }
    bool DrawField(RichEdit*, uint32_t*, int32_t, int32_t, int32_t, int32_t, int32_t) override { return false; }
};

// A view whose input method is on or off, recording each change asked of it.
class SwitchedImeView final : public ScriptedView {
public:
    using ScriptedView::ScriptedView;
    void EnableIME(bool enabled) override {
        on = enabled;
        calls.push_back(enabled ? "enable" : "disable");
    }
    bool IsIMEEnabled() override { return on; }
    bool on = false;
    Lines calls;
};

// The focused field's type turns the input method on ("input") and off ("dynamic"), only when it
// is not so already; a password field, or a field without the focus, leaves it alone.
TEST(TextInput, TheFocusedFieldsTypeSwitchesTheInputMethod) {
    const char* document = R"(
package {
import zorvel.display.Sprite;
import zorvel.events.Event;
import zorvel.text.TextField;
public class Main extends Sprite {
    private var t: TextField = new TextField();
    private var frames: int = 0;
    public function Main() {
        super();
        addChild(t);
        addEventListener("enterFrame", onFrame);
    }
    private function onFrame(e: Event): void {
        if (++frames != 2) return;
        stage.focus = t;
        trace("input"); t.type = "input";
        trace("input"); t.type = "input";
        trace("dynamic"); t.type = "dynamic";
        t.displayAsPassword = true;
        trace("password input"); t.type = "input";
        t.displayAsPassword = false;
        stage.focus = null;
        trace("unfocused dynamic"); t.type = "dynamic";
    }
}
}
)";
    ScriptedViewOf<SwitchedImeView> shownView;
    SwitchedImeView& view = shownView.client;
    FixedFieldHost fields;
    EditTextObject::Install(&fields);
    Lines seen;
    stagemovie::MovieRun run = stagemovie::Play(
        stagemovie::DocumentMovie(document, "Main", 3), 3,
        [&](CorePlayer* player, PlayerZvmCore*, int32_t tick) {
            if (tick == 1) player->SetView(&shownView.view);
            if (tick == 2) player->SetView(nullptr);
        },
        true);
    EditTextObject::Uninstall();
    for (const std::string& line : run.lines)
        if (line != "-- tick") seen.push_back(line);
    EXPECT_EQ(seen, (Lines{"input", "input", "dynamic", "password input", "unfocused dynamic"}));
    EXPECT_EQ(view.calls, (Lines{"enable", "disable"}));
    EXPECT_EQ(run.uncaught, 0);
}

// A client that only the view's table holds (made in the listener, counted once and let go, its
// event gone): collections before the view's next calls leave it answering them.
const char* kUnheldClient = R"(
package {
import zorvel.display.Sprite;
import zorvel.events.IMEEvent;
public class Main extends Sprite {
    public function Main() {
        super();
        var s: Sprite = new Sprite();
        addChild(s);
        s.addEventListener("imeStartComposition", Main.hand);
    }
    private static function hand(ev: IMEEvent): void {
        var c: Client = new Client();
        var held: Array = [c];
        held.length = 0;
        ev.imeClient = c;
    }
}
}
import zorvel.geom.Rectangle;
import zorvel.text.ime.CompositionAttributeRange;
import zorvel.text.ime.IIMEClient;
class Client implements IIMEClient {
    public function updateComposition(text: String, attributes: Vector.<CompositionAttributeRange>,
                                      s: int, e: int): void {
        trace("update", text, s, e);
    }
    public function confirmComposition(text: String = null, preserveSelection: Boolean = false): void {}
    public function getTextBounds(s: int, e: int): Rectangle { return null; }
    public function selectRange(a: int, b: int): void {}
    public function getTextInRange(s: int, e: int): String { return "kept"; }
    public function get compositionStartIndex(): int { return 2; }
    public function get compositionEndIndex(): int { return 6; }
    public function get verticalTextLayout(): Boolean { return true; }
    public function get selectionAnchorIndex(): int { return 3; }
    public function get selectionActiveIndex(): int { return 7; }
}
)";

TEST(TextInput, AClientOnlyTheViewHoldsOutlivesCollections) {
    MadeDisplayObjects made;
    ScriptedViewOf<ImeView> shownView;
    DisplayObject* s = nullptr;
    auto checks = [&](CorePlayer* player, PlayerZvmCore*, int32_t tick) {
        // The client is asked for on the first tick and used on the last, collections between.
        for (int i = 0; i < 3; ++i) player->gc()->collect(false, true);
        if (tick == 1) {
            ASSERT_FALSE(made.objects.empty());
            s = made.objects.back();
            player->SetView(&shownView.view);
            TI::UpdateComposition(s, u"first", 0, 1);
        }
        if (tick != 3 || s == nullptr) return;
        EXPECT_EQ(Composition(s), (Range{true, 2, 6}));
        EXPECT_TRUE(TI::IsVerticalTextLayout(s));
        TI::UpdateComposition(s, u"again", 1, 2);
        player->SetView(nullptr);
    };
    stagemovie::MovieRun run = stagemovie::Play(stagemovie::DocumentMovie(kUnheldClient, "Main", 1), 4, checks);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (Lines{"-- tick", "update first 0 1", "-- tick", "-- tick", "update again 1 2", "-- tick"}));
}

// A finished composition that no text field and no focused object takes is the IME object's
// "imeComposition": committed and non-empty only, with its text and no client.
TEST(TextInput, AnUntakenCompositionIsTheImeObjectsEvent) {
    const char* program = R"(
package {
import zorvel.display.Sprite;
import zorvel.events.IMEEvent;
import zorvel.system.System;
public class Main extends Sprite {
    public function Main() {
        super();
        System.ime.addEventListener(IMEEvent.IME_COMPOSITION, function(e: IMEEvent): void {
            trace("composed", e.text, e.imeClient, e.bubbles, e.target == System.ime);
        });
    }
}
}
)";
    View::s_text.focusedEditText = [](CorePlayer* player) { return player->FocusedEditTextTarget(); };
    View::s_text.textInputClient = [](CorePlayer* player) -> ViewTextTarget* {
        return player->scriptTextInputClient ? player->scriptTextInputClient() : nullptr;
    };
    auto checks = [&](CorePlayer* player, PlayerZvmCore*, int32_t tick) {
        if (tick != 1) return;
        ScriptedViewOf<ImeView> shownView(player, player->GetDisplayList());
        View& view = shownView.view;
        player->SetView(&view);
        for (const auto& [text, commit] : std::vector<std::pair<std::u16string, bool>>{
                 {u"kana", true}, {u"dropped", false}, {u"", true}, {u"again", true}}) {
            EXPECT_TRUE(view.SetCompositionText(text, 0, 0));
            view.EndComposition(commit);
        }
        player->SetView(nullptr);
    };
    stagemovie::MovieRun run =
        stagemovie::Play(stagemovie::DocumentMovie(program, "Main", 1), 2, checks, /*mainPlayer=*/true);
    View::s_text = ViewTextHooks{};
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines,
              (Lines{"-- tick", "composed kana null false true", "composed again null false true", "-- tick"}));
}

}  // namespace
