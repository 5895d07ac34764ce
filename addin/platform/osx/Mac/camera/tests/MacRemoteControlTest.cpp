#include <gtest/gtest.h>

#include <cmath>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "desktopinput/testing/RecordingInputInjector.h"
#include "platform/osx/Mac/camera/MacRemoteControl.h"
#include "platform/osx/Mac/camera/RemoteCommand.h"

namespace {

using desktopinput::testing::CRecordingInputInjector;
using desktopinput::testing::TPostedEvent;
using Remote = MacRemoteControl;

const desktop::Rect kArea{100, 50, 800, 600};
const desktop::Point kPointer{42, 43};

TPostedEvent Mouse(int32_t x, int32_t y, bool left = false) {
    TPostedEvent e;
    e.x = x;
    e.y = y;
    e.left = left;
    return e;
}

TPostedEvent Key(desktopinput::KeyCode key, bool down, uint32_t modifiers) {
    TPostedEvent e;
    e.kind = TPostedEvent::kKey;
    e.key = key;
    e.down = down;
    e.modifiers = modifiers;
    return e;
}

TPostedEvent Text(std::u16string text) {
    TPostedEvent e;
    e.kind = TPostedEvent::kText;
    e.text = std::move(text);
    return e;
}

TEST(MacRemoteControl, AcceptedActionsArePostedAndRefusedOnesDropped) {
    struct Row {
        const char* name;
        std::function<void(Remote&)> actions;
        std::vector<TPostedEvent> posted;
    };
    auto mouse = [](int32_t type, double x, double y) {
        return [=](Remote& r) { r.QueueMouseEvent(type, x, y, kArea, kPointer); };
    };
    auto key = [](int32_t code, int32_t type) { return [=](Remote& r) { r.QueueKeyEvent(code, type); }; };
    auto all = [](std::vector<std::function<void(Remote&)>> steps) {
        return [=](Remote& r) {
            for (const auto& step : steps) step(r);
        };
    };
    const Row rows[] = {
        {"a click maps onto the shared area",
         all({mouse(Remote::kLeftDown, 0.5, 0.25), mouse(Remote::kLeftUp, 0.5, 0.25)}),
         {Mouse(500, 200, true), Mouse(500, 200)}},
        {"a negative position without a held button", mouse(Remote::kMove, -0.1, 0.5), {}},
        {"a negative click", mouse(Remote::kLeftDown, 0.5, -0.5), {}},
        {"a drag leaving the area ends at the pointer",
         all({mouse(Remote::kLeftDown, 0.5, 0.5), mouse(Remote::kMove, -0.1, 0.5)}),
         {Mouse(500, 350, true), Mouse(42, 43)}},
        {"shift-control-Q",
         all({key(Remote::kShiftKey, Remote::kKeyDown), key(Remote::kControlKey, Remote::kKeyDown),
              key(Remote::kQKey, Remote::kKeyDown), key(Remote::kQKey, Remote::kKeyUp)}),
         {}},
        {"control-Q is posted with control held",
         all({key(Remote::kControlKey, Remote::kKeyDown), key(Remote::kQKey, Remote::kKeyDown)}),
         {Key(24, true, desktopinput::kModifierControl)}},
        {"shift alone changes the state; the letter comes with it",
         all({key(Remote::kShiftKey, Remote::kKeyDown), key('A', Remote::kKeyDown),
              key(Remote::kShiftKey, Remote::kKeyUp), key('A', Remote::kKeyUp)}),
         {Key(38, true, desktopinput::kModifierShift), Key(38, false, 0)}},
        {"codes of 300 and above", all({key(300, Remote::kKeyDown), key(65535, Remote::kKeyDown)}), {}},
        {"codes without a key", all({key(0x5F, Remote::kKeyDown), key(232, Remote::kKeyDown)}), {}},
        {"keys that type no text by their symbols, punctuation by what it types",
         all({key(13, Remote::kKeyDown), key(37, Remote::kKeyDown), key(116, Remote::kKeyUp), key(8, Remote::kKeyDown),
              key(186, Remote::kKeyDown), key(222, Remote::kKeyDown), key(220, Remote::kKeyDown)}),
         {Key(36, true, 0), Key(113, true, 0), Key(71, false, 0), Key(22, true, 0), Key(47, true, 0), Key(48, true, 0),
          Key(51, true, 0)}},
        {"an input method's text goes whole, surrogates and all",
         [](Remote& r) { r.QueueTextInput("\xE3\x81\x8B\xE3\x81\xAA\xF0\x9F\x98\x80"); },
         {Text(u"\u304B\u306A\U0001F600")}},
        {"empty, null and cut-off texts type nothing",
         [](Remote& r) {
             r.QueueTextInput("");
             r.QueueTextInput(nullptr);
             r.QueueTextInput("a\xE3\x81");
         },
         {}},
    };
    for (const Row& row : rows) {
        auto log = std::make_shared<CRecordingInputInjector::TLog>();
        Remote remote(std::make_unique<CRecordingInputInjector>(log));
        row.actions(remote);
        // A last move the test waits for: events are posted in order, so any refused action
        // would have come before it.
        remote.QueueMouseEvent(Remote::kMove, 0, 0, kArea, kPointer);
        std::vector<TPostedEvent> expected = row.posted;
        expected.push_back(Mouse(100, 50, remote.leftButtonDown()));
        EXPECT_EQ(log->waitFor(expected.size(), std::chrono::seconds(60)), expected) << row.name;
        remote.Stop();
        EXPECT_EQ(log->snapshot().size(), expected.size()) << row.name;
    }
}

// Sharing windows, a press or release lands only where the check allows; moves and the release
// that ends a drag always go, and a drag keeps the area its press saw while the window moves.
TEST(MacRemoteControl, TheCheckDecidesPressesAndReleasesAndADragKeepsItsArea) {
    auto log = std::make_shared<CRecordingInputInjector::TLog>();
    Remote remote(std::make_unique<CRecordingInputInjector>(log));
    std::vector<desktop::Point> asked;  // on the caller's thread
    // Only what lies left of x 600 is shared.
    const Remote::PointerCheck leftHalf = [&](const desktop::Point& at) {
        asked.push_back(at);
        return at.x < 600;
    };
    const desktop::Rect moved{300, 50, 800, 600};
    remote.QueueMouseEvent(Remote::kRightDown, 0.75, 0.5, kArea, kPointer, false, leftHalf);
    remote.QueueMouseEvent(Remote::kMove, 0.75, 0.5, kArea, kPointer, false, leftHalf);
    remote.QueueMouseEvent(Remote::kLeftDown, 0.25, 0.5, kArea, kPointer, false, leftHalf);
    // The window moved under the drag: the positions stay on the area of the press.
    remote.QueueMouseEvent(Remote::kMove, 0.75, 0.5, moved, kPointer, false, leftHalf);
    remote.QueueMouseEvent(Remote::kLeftUp, 0.75, 0.5, moved, kPointer, false, leftHalf);
    // Released: the next action takes the window where it is now.
    remote.QueueMouseEvent(Remote::kLeftDown, 0.25, 0.5, moved, kPointer, false, leftHalf);
    remote.QueueMouseEvent(Remote::kLeftUp, 0.75, 0.5, moved, kPointer, false, leftHalf);
    // A shared display follows its area even while the button is held.
    remote.QueueMouseEvent(Remote::kLeftDown, 0.25, 0.5, kArea, kPointer, true, leftHalf);
    remote.QueueMouseEvent(Remote::kMove, 0.25, 0.5, moved, kPointer, true, leftHalf);
    const std::vector<TPostedEvent> expected = {Mouse(700, 350),       Mouse(300, 350, true), Mouse(700, 350, true),
                                                Mouse(700, 350),       Mouse(500, 350, true), Mouse(900, 350),
                                                Mouse(300, 350, true), Mouse(500, 350, true)};
    EXPECT_EQ(log->waitFor(expected.size(), std::chrono::seconds(60)), expected);
    remote.Stop();
    EXPECT_EQ(log->snapshot().size(), expected.size());
    // Asked for the presses and releases that do not end a drag, at their positions.
    const std::vector<desktop::Point> presses = {{700, 350}, {300, 350}, {500, 350}, {300, 350}};
    EXPECT_EQ(asked, presses);
}

// Holds the posting thread inside its first post until the test lets it go.
class HeldInjector final : public desktopinput::IInputInjector {
public:
    bool postMouseEvent(int32_t, int32_t, bool, bool, bool) override {
        std::unique_lock<std::mutex> hold(lock);
        ++posts;
        changed.notify_all();
        changed.wait(hold, [&] { return released; });
        return true;
    }
    bool postKeyEvent(desktopinput::KeyCode, bool, uint32_t) override { return true; }
    std::optional<std::string> keyText(desktopinput::KeyCode) override { return std::nullopt; }

    std::mutex lock;
    std::condition_variable changed;
    int posts = 0;
    bool released = false;
};

TEST(MacRemoteControl, AFullQueueDropsTheNewestActions) {
    auto owned = std::make_unique<HeldInjector>();
    HeldInjector* injector = owned.get();
    Remote remote(std::move(owned));
    remote.QueueMouseEvent(Remote::kMove, 0.5, 0.5, kArea, kPointer);
    {
        std::unique_lock<std::mutex> hold(injector->lock);
        ASSERT_TRUE(injector->changed.wait_for(hold, std::chrono::seconds(60), [&] { return injector->posts == 1; }));
    }
    constexpr size_t kExtra = 5;
    for (size_t i = 0; i < Remote::kMaxQueued + kExtra; ++i)
        remote.QueueMouseEvent(Remote::kMove, 0.001 * double(i), 0.5, kArea, kPointer);
    EXPECT_EQ(remote.queued(), Remote::kMaxQueued);
    EXPECT_EQ(remote.dropped(), kExtra);
    {
        std::lock_guard<std::mutex> hold(injector->lock);
        injector->released = true;
    }
    injector->changed.notify_all();
    remote.Stop();
    EXPECT_EQ(remote.queued(), 0u) << "events left at the stop are dropped unposted";
    int posted = 0;
    {
        std::lock_guard<std::mutex> hold(injector->lock);
        posted = injector->posts;
    }
    // A stopped control starts its thread again with the next action.
    remote.QueueMouseEvent(Remote::kMove, 0.5, 0.5, kArea, kPointer);
    std::unique_lock<std::mutex> hold(injector->lock);
    EXPECT_TRUE(injector->changed.wait_for(hold, std::chrono::seconds(60), [&] { return injector->posts > posted; }));
}

TEST(MacRemoteControl, KeepsTheControllersName) {
    Remote remote(nullptr);
    remote.Stop();
    remote.SetAppShareName("Ada");
    EXPECT_EQ(remote.appShareName(), "Ada");
    remote.SetAppShareName(nullptr);
    EXPECT_EQ(remote.appShareName(), "");
}

}  // namespace

TEST(RemoteCommand, TheLegacyCallsNamesAndArgumentCountsChooseTheAction) {
    struct Case {
        std::vector<RemoteCommandArgument> arguments;
        bool parsed;
        RemoteCommand::Kind kind;
        int32_t type;
        uint32_t keyCode;
        double x, y;
        std::string text;
    };
    const double nan = std::nan("");
    const Case cases[] = {
        {{}, false, RemoteCommand::kMouse, 0, 0, 0, 0, ""},
        {{{"onWheel", 0}, {"1", 1}, {"2", 2}}, false, RemoteCommand::kMouse, 0, 0, 0, 0, ""},
        {{{"onMouseDown", 0}, {"1", 1}}, false, RemoteCommand::kMouse, 0, 0, 0, 0, ""},
        {{{"onKeyDown", 0}}, false, RemoteCommand::kKey, 0, 0, 0, 0, ""},
        {{{"onKeyDown", 0}, {"65.9", 65.9}}, true, RemoteCommand::kKey, MacRemoteControl::kKeyDown, 65, 0, 0, ""},
        {{{"onKeyUp", 0}, {"-1", -1}}, true, RemoteCommand::kKey, MacRemoteControl::kKeyUp, 4294967295u, 0, 0, ""},
        {{{"onKeyUp", 0}, {"x", nan}}, true, RemoteCommand::kKey, MacRemoteControl::kKeyUp, 0, 0, 0, ""},
        {{{"onMouseDown", 0}, {"", 0.5}, {"", 0.25}},
         true,
         RemoteCommand::kMouse,
         MacRemoteControl::kLeftDown,
         0,
         0.5,
         0.25,
         ""},
        {{{"onMouseUp", 0}, {"", 1}, {"", 1}}, true, RemoteCommand::kMouse, MacRemoteControl::kLeftUp, 0, 1, 1, ""},
        {{{"onRightMouseDown", 0}, {"", 0}, {"", 0}},
         true,
         RemoteCommand::kMouse,
         MacRemoteControl::kRightDown,
         0,
         0,
         0,
         ""},
        {{{"onRightMouseUp", 0}, {"", 0}, {"", 0}},
         true,
         RemoteCommand::kMouse,
         MacRemoteControl::kRightUp,
         0,
         0,
         0,
         ""},
        {{{"onCenterMouseDown", 0}, {"", 0}, {"", 0}},
         true,
         RemoteCommand::kMouse,
         MacRemoteControl::kCenterDown,
         0,
         0,
         0,
         ""},
        {{{"onCenterMouseUp", 0}, {"", 0}, {"", 0}},
         true,
         RemoteCommand::kMouse,
         MacRemoteControl::kCenterUp,
         0,
         0,
         0,
         ""},
        {{{"onMouseMove", 0}, {"", 0.1}, {"", 0.2}, {"extra", 0}},
         true,
         RemoteCommand::kMouse,
         MacRemoteControl::kMove,
         0,
         0.1,
         0.2,
         ""},
        {{{"setAppShareName", 0}, {"Preview", 0}}, true, RemoteCommand::kAppShareName, 0, 0, 0, 0, "Preview"},
        {{{"onIMEInput", 0}, {"\xc3\xa9", 0}}, true, RemoteCommand::kTextInput, 0, 0, 0, 0, "\xc3\xa9"},
    };
    for (const Case& c : cases) {
        const std::optional<RemoteCommand> command = ParseRemoteCommand(c.arguments);
        const std::string name = c.arguments.empty() ? "(none)" : c.arguments[0].text;
        ASSERT_EQ(command.has_value(), c.parsed) << name;
        if (!command) continue;
        EXPECT_EQ(command->kind, c.kind) << name;
        EXPECT_EQ(command->type, c.type) << name;
        EXPECT_EQ(command->keyCode, c.keyCode) << name;
        EXPECT_EQ(command->x, c.x) << name;
        EXPECT_EQ(command->y, c.y) << name;
        EXPECT_EQ(command->text, c.text) << name;
    }
}
