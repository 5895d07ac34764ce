// Keys handed to the player reach a script movie's objects as KeyboardEvents.
#include <gtest/gtest.h>

#include <vector>

#include "StageMovieRun.h"
#include "core/CorePlayer/CorePlayer.h"
#include "core/PlatformKeyEvent.h"
#include "platform/testing/TraceRecorder.h"
#include "vm/core/Multiname.h"
#include "vm/core/Namespace.h"
#include "vm/core/Toplevel.h"
#include "zvmglue/events/TextEventGlue.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglueNatives.h"

namespace {

using namespace stagemovie;

const char* const kKeysClass = R"(
package {
import zorvel.display.Sprite;
import zorvel.events.Event;
import zorvel.events.KeyboardEvent;
public class Keys extends Sprite {
    private var box: Sprite;
    private var ticks: int = 0;
    public function Keys() {
        super();
        this.box = new Sprite();
        this.box.name = "box";
        this.addChild(this.box);
        this.addEventListener(Event.ENTER_FRAME, this.onEnter);
    }
    private function show(who: String, e: KeyboardEvent): void {
        trace(who, e.type, e.eventPhase, e.target == this.stage ? "stage" : e.target.name, e.charCode, e.keyCode,
              e.keyLocation, e.ctrlKey, e.altKey, e.shiftKey);
    }
    private function onStage(e: KeyboardEvent): void {
        this.show("stage", e);
        // A key handler may have the frame drawn at once.
        e.updateAfterEvent();
    }
    private function onBox(e: KeyboardEvent): void {
        this.show("box", e);
        if (e.keyCode == 81) e.stopPropagation();
    }
    private function onEnter(e: Event): void {
        this.ticks++;
        if (this.ticks == 1) {
            this.stage.addEventListener(KeyboardEvent.KEY_DOWN, this.onStage);
            this.stage.addEventListener(KeyboardEvent.KEY_UP, this.onStage);
            this.box.addEventListener(KeyboardEvent.KEY_DOWN, this.onBox);
        } else if (this.ticks == 2) {
            this.stage.focus = this.box;
        } else if (this.ticks == 3) {
            // The focused object leaves the stage: keys go to the stage again.
            this.removeChild(this.box);
        }
    }
}
}
)";

PlatformKeyEvent Character(int32_t code) {
    return PlatformKeyEvent(code, false, false, false, false, false, false, false, false, 0);
}
PlatformKeyEvent Special(int32_t kind) {
    return PlatformKeyEvent(kind, true, false, false, false, false, false, false, false, 0);
}
PlatformKeyEvent Keypad(int32_t code) {
    return PlatformKeyEvent(code, false, false, false, false, false, true, false, false, 0);
}

constexpr int32_t kShiftKind = 101;
constexpr int32_t kCommandKind = 103;
constexpr int32_t kEnterKind = 13;

TEST(ScriptKeyboard, KeysGoToTheFocusedObjectElseTheStageWithTheirModifiers) {
    std::vector<bool> heard;
    const auto press = [&](CorePlayer* player, PlatformKeyEvent key, bool down) {
        heard.push_back(player->HandleKeyEvent(key, down));
    };
    MovieRun run = Play(DocumentMovie(kKeysClass, "Keys", 1), 4, [&](CorePlayer* player, PlayerZvmCore*, int32_t tick) {
        if (tick == 1) {
            press(player, Character('a'), true);
            press(player, Character('a'), false);
            press(player, Special(kEnterKind), true);
        } else if (tick == 2) {
            press(player, Special(kShiftKind), true);
            press(player, Character('A'), true);
            press(player, Special(kShiftKind), false);
            press(player, Keypad('5'), true);
            press(player, Special(kCommandKind), true);
            press(player, Character('q'), true);
            press(player, Special(kCommandKind), false);
        } else if (tick == 3) {
            press(player, Character('x'), true);
        }
    });
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (Lines{
                             "-- tick",
                             "stage keyDown 2 stage 97 65 0 false false false",
                             "stage keyUp 2 stage 97 65 0 false false false",
                             "stage keyDown 2 stage 13 13 0 false false false",
                             "-- tick",
                             "box keyDown 2 box 0 16 0 false false true",
                             "stage keyDown 3 box 0 16 0 false false true",
                             "box keyDown 2 box 65 65 0 false false true",
                             "stage keyDown 3 box 65 65 0 false false true",
                             "stage keyUp 3 box 0 16 0 false false false",
                             "box keyDown 2 box 53 101 3 false false false",
                             "stage keyDown 3 box 53 101 3 false false false",
                             "box keyDown 2 box 0 15 0 true false false",
                             "stage keyDown 3 box 0 15 0 true false false",
                             // The box stops this one on its way up.
                             "box keyDown 2 box 113 81 0 true false false",
                             "stage keyUp 3 box 0 15 0 false false false",
                             "-- tick",
                             "stage keyDown 2 stage 120 88 0 false false false",
                             "-- tick",
                         }));
    EXPECT_EQ(heard, (std::vector<bool>(11, true)));
}

const char* const kPressClass = R"(
package {
import zorvel.display.Sprite;
import zorvel.events.Event;
import zorvel.events.TextEvent;
import zorvel.ui.Keyboard;
public class Press extends Sprite {
    private var box: Sprite;
    private var ticks: int = 0;
    public function Press() {
        super();
        this.box = new Sprite();
        this.box.name = "box";
        this.addChild(this.box);
        this.addEventListener(Event.ENTER_FRAME, this.onEnter);
    }
    private function onCommand(e: Event): void {
        trace(e.type, e.target.name, e.bubbles, e.cancelable);
    }
    private function onText(e: TextEvent): void {
        trace(e.type, e.target.name, e.text.charCodeAt(0), e.cancelable);
    }
    private function onEnter(e: Event): void {
        if (++this.ticks == 2) this.stage.focus = this.box;
        if (this.ticks == 3) trace("caps lock", Keyboard.capsLock, Keyboard.physicalKeyboardType);
        if (this.ticks != 1) return;
        this.stage.addEventListener("clear", this.onCommand);
        this.stage.addEventListener("cut", this.onCommand);
        this.stage.addEventListener("copy", this.onCommand);
        this.stage.addEventListener("paste", this.onCommand);
        this.stage.addEventListener("selectAll", this.onCommand);
        this.stage.addEventListener(TextEvent.TEXT_INPUT, this.onText);
    }
}
}
)";

// A key press's clipboard commands and typed characters reach the focused object and bubble to
// the stage's listeners; without a focused object nothing is raised. Keyboard's queries answer
// from the player.
TEST(ScriptKeyboard, KeyPressesRaiseTheClipboardCommandsAndTextInputOnTheFocus) {
    constexpr int32_t kCapsLockKind = 23;
    constexpr int32_t kClear = 7, kCut = 9, kCopy = 10, kPaste = 11, kSelectAll = 12, kTab = 18, kEscape = 19;
    std::vector<bool> taken;
    TraceRecorder trace;
    MovieRun run =
        Play(DocumentMovie(kPressClass, "Press", 1, 10), 3, [&](CorePlayer* player, PlayerZvmCore*, int32_t tick) {
            if (tick == 1) {
                // Nothing has the focus yet.
                taken.push_back(player->RaiseClipboardCommand(Special(kCopy)));
                taken.push_back(player->TypeKey(Character('a')));
            } else if (tick == 2) {
                for (int32_t kind : {kClear, kCut, kCopy, kPaste, kSelectAll})
                    taken.push_back(player->RaiseClipboardCommand(Special(kind)));
                // Backspace is no command; a character, Tab and Enter are typed; Escape types nothing.
                taken.push_back(player->RaiseClipboardCommand(Special(8)));
                for (const PlatformKeyEvent& key : {Character('z'), Special(kTab), Special(kEnterKind)})
                    taken.push_back(player->TypeKey(key));
                taken.push_back(player->TypeKey(Special(kEscape)));
                // Without a host's keyboard client, Keyboard answers from the keys the player holds.
                player->DeliverKeyEvent(Special(kCapsLockKind), true, nullptr);
                // The key belongs to the focused object's movie: without an address it has no
                // context; with one, its own.
                ASSERT_TRUE(player->lastKeyEvent.has_value());
                EXPECT_EQ(player->lastKeyEvent->securityContext, nullptr);
                player->RootMovie()->SetURL("file:///tmp/press.dwz");
                player->DeliverKeyEvent(Special(kCapsLockKind), true, nullptr);
                EXPECT_EQ(player->lastKeyEvent->securityContext, player->MovieSecurityContext(player->RootMovie()));
                EXPECT_NE(player->lastKeyEvent->securityContext, nullptr);
                // The focus's script object runs in its movie's context: no mismatch is reported.
                EXPECT_FALSE(trace.contains("Assert failed: View:2828\n"));
                EXPECT_TRUE(player->keyIsDown);
                EXPECT_FALSE(player->inKeyEvent);
            }
        });
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (Lines{
                             "-- tick",
                             "-- tick",
                             "clear box true true",
                             "cut box true true",
                             "copy box true true",
                             "paste box true true",
                             "selectAll box true true",
                             "textInput box 122 true",
                             "textInput box 13 true",
                             "caps lock true alphanumeric",
                             "-- tick",
                         }));
    EXPECT_EQ(taken, (std::vector<bool>{false, false, true, true, true, true, true, false, true, true, true, true}));
}

// A text event keeps the key record it was raised with, and clone() hands a copy of it on; an
// event script made has none, and neither has its clone.
TEST(ScriptKeyboard, TextEventsCloneTheirKeyRecord) {
    bool checked = false;
    MovieRun run =
        Play(DocumentMovie(kPressClass, "Press", 1, 10), 2, [&](CorePlayer*, PlayerZvmCore* host, int32_t tick) {
            if (tick != 1) return;
            PlayerZvmCore::Guarded(
                host,
                [&] {
                    ClassClosure* cls = host->GetPlayerClass(zvmglue::kTextEventClassId);
                    const auto make = [&] {
                        Atom argv[2] = {cls->toAtom(), host->internConstantString("textInput")->toAtom()};
                        return static_cast<TextEventObject*>(static_cast<ZvmObject*>(atomPtr(cls->construct(1, argv))));
                    };
                    const auto cloneOf = [&](TextEventObject* event) {
                        Multiname name(host->publicNamespaces()->nsAt(static_cast<uint32_t>(ZvmCore::kUnversioned)),
                                       host->internConstantString("clone"));
                        Atom argv[1] = {event->toAtom()};
                        Atom copy = host->toplevel()->callProperty(event->toAtom(), &name, 0, argv, event->vtable());
                        return static_cast<TextEventObject*>(static_cast<ZvmObject*>(atomPtr(copy)));
                    };
                    TextEventObject* typed = make();
                    typed->SetNativeRecord(Character('q'));
                    TextEventObject* copy = cloneOf(typed);
                    ASSERT_NE(copy, typed);
                    ASSERT_NE(copy->nativeRecord(), nullptr);
                    EXPECT_NE(copy->nativeRecord(), typed->nativeRecord());
                    EXPECT_EQ(copy->nativeRecord()->code, 'q');
                    EXPECT_EQ(cloneOf(make())->nativeRecord(), nullptr);
                    checked = true;
                },
                [](Exception*) {});
        });
    EXPECT_TRUE(checked);
    EXPECT_EQ(run.uncaught, 0);
}

}  // namespace
