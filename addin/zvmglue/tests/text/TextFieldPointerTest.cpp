// The pointer over a script movie's TextFields, through the player's own pointer events and the
// display list's hit test: a drag selects in the field the script made, and a click on an
// "event:" link raises "link" on the field with the rest of the url, while other links go to the
// player's URL requests. The fields measure with a device of one fixed advance (half the font's
// pixel size per character).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "StageMovieRun.h"
#include "core/CorePlayer/CorePlayer.h"
#include "core/URLRequest.h"
#include "core/edittext/testing/FixedDevice.h"
#include "core/sdisplay/DisplayHitTest.h"
#include "core/sdisplay/EditTextObject.h"
#include "core/splay/ScriptPlayer.h"

namespace {

using namespace stagemovie;

constexpr int32_t kTwips = 20;

class FixedFieldHost : public EditTextHost {
public:
    RichEdit::DeviceFactory GetDeviceFactory() override { return &FixedDevice::Make; }
    bool DrawField(RichEdit*, uint32_t*, int32_t, int32_t, int32_t, int32_t, int32_t) override { return false; }
};

// A field at the stage's origin with an "event:" link, plain text and a web link.
const char* const kLinkClasses = R"(
package {
import zorvel.display.Sprite;
import zorvel.events.Event;
import zorvel.events.TextEvent;
import zorvel.text.TextField;
public class Links extends Sprite {
    private var field: TextField = new TextField();
    public function Links() {
        super();
        this.field.htmlText = "<a href='event:go now'>ab</a>cd<a href='http://example.com/x'>ef</a>";
        this.addChild(this.field);
        this.field.addEventListener(TextEvent.LINK, this.onLink);
        this.addEventListener(TextEvent.LINK, this.onBubbled);
    }
    private function onLink(e: TextEvent): void {
        trace("link", e.text, e.target == this.field, e.bubbles, e.cancelable);
    }
    private function onBubbled(e: TextEvent): void { trace("bubbled", e.text); }
}
}
)";

TEST(TextFieldPointer, ClicksOnEventLinksRaiseLinkOnTheFieldAndOthersAreRequested) {
    FixedFieldHost host;
    EditTextObject::Install(&host);
    DisplayHitTest hits;
    int32_t requests = 0;
    std::string selection;
    bool named = false;
    std::string url;
    SecurityContext* content = nullptr;
    MovieRun run =
        Play(DocumentMovie(kLinkClasses, "Links", 1), 3, [&](CorePlayer* player, PlayerZvmCore* core, int32_t tick) {
            player->hitTest = &hits;
            if (tick == 0) {
                player->RootMovie()->SetURL("http://site.example/main.dwz");
                content = player->MovieSecurityContext(player->RootMovie());
                core->SetContentSecurityContext(content);
            }
            if (tick == 1) {
                // The middle of character i of the field at the stage's origin.
                SObject* node = hits.HitTestPoint(player->GetDisplayList(), 5 * kTwips, 8 * kTwips);
                RichEdit* edit = node != nullptr ? EditTextObject::Get(node) : nullptr;
                ASSERT_NE(edit, nullptr);
                const auto click = [&](int i) {
                    const int32_t x =
                        (edit->GetCharX(0, i, nullptr, false) + edit->GetCharX(0, i + 1, nullptr, false)) / 2;
                    player->HandlePointerEvent(CorePlayer::kMouseDown, x, 8 * kTwips, 1);
                    player->HandlePointerEvent(CorePlayer::kMouseUp, x, 8 * kTwips, 1);
                };
                const auto at = [&](int i) {
                    return (edit->GetCharX(0, i, nullptr, false) + edit->GetCharX(0, i + 1, nullptr, false)) / 2;
                };
                click(0);  // "a"
                click(2);  // "c": plain text
                click(4);  // "e"
                // A drag over the plain text selects it; the cursor is the I-beam there, the hand
                // over a link.
                player->HandlePointerEvent(CorePlayer::kMouseDown, edit->GetCharX(0, 2, nullptr, false) + 20,
                                           8 * kTwips, 1);
                player->HandlePointerEvent(CorePlayer::kMouseMove, at(3), 8 * kTwips, 0);
                EXPECT_EQ(player->GetCursorType(), CorePlayer::kCursorIBeam);
                player->HandlePointerEvent(CorePlayer::kMouseMove, at(5), 8 * kTwips, 0);
                EXPECT_EQ(player->GetCursorType(), CorePlayer::kCursorHand);
                player->HandlePointerEvent(CorePlayer::kMouseUp, at(5), 8 * kTwips, 1);
                selection = std::to_string(edit->selectionBegin()) + "-" + std::to_string(edit->selectionEnd());
                for (const URLRequest* r = player->urlRequestHead; r != nullptr; r = r->next)
                    ++requests, url = r->url, named = r->requestorContext == content;
            }
        });
    EditTextObject::Uninstall();
    EXPECT_EQ(run.uncaught, 0);
    const Lines expected = {
        "-- tick", "link go now true true false", "bubbled go now", "-- tick", "-- tick",
    };
    EXPECT_EQ(run.lines, expected);
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(url, "http://example.com/x");
    EXPECT_TRUE(named) << "the request is made in the content's security context";
    EXPECT_TRUE(selection == "2-5" || selection == "2-6") << selection;
}

const char* const kScrollClasses = R"(
package {
import zorvel.display.Sprite;
import zorvel.events.Event;
import zorvel.text.TextField;
public class Scrolled extends Sprite {
    private var field: TextField = new TextField();
    public function Scrolled() {
        super();
        this.field.multiline = true;
        this.field.text = "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14\n15";
        this.addChild(this.field);
        this.field.addEventListener(Event.SCROLL, this.onScroll);
        trace("max", this.field.maxScrollV > 2);
    }
    private function onScroll(e: Event): void { trace("scroll", this.field.scrollV); }
}
}
)";

// The wheel over a script field scrolls it by the wheel's lines and the field hears "scroll".
TEST(TextFieldPointer, TheWheelScrollsAScriptFieldWhichHearsScroll) {
    FixedFieldHost host;
    EditTextObject::Install(&host);
    DisplayHitTest::Install();
    MovieRun run =
        Play(DocumentMovie(kScrollClasses, "Scrolled", 1), 2, [&](CorePlayer* player, PlayerZvmCore*, int32_t tick) {
            if (tick == 1) player->HandleMouseWheel(-2, 10 * kTwips, 10 * kTwips);
        });
    DisplayHitTest::Uninstall();
    EditTextObject::Uninstall();
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (Lines{"max true", "-- tick", "scroll 3", "-- tick"}));
}

}  // namespace
