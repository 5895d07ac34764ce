// The screen camera's settings that reach the whole desktop (secure sharing and the application
// lists) are the stage owner's: content of another domain raises SecurityError 2070 and changes
// nothing.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "StageMovieRun.h"
#include "avcapture/SyntheticCamera.h"
#include "core/CorePlayer/CorePlayer.h"
#include "core/Security/SecurityContext.h"
#include "core/Security/SecurityContextTable.h"
#include "core/splay/ScriptPlayer.h"
#include "desktop/testing/ScriptedDesktop.h"
#include "zvmglue/host/PlayerZvmCore.h"

namespace {

using namespace stagemovie;

const char* const kSharing = R"(
package {
import zorvel.display.Sprite;
import zorvel.events.Event;
import zorvel.media.ScreenCamera;
public class Sharing extends Sprite {
    private var screen: ScreenCamera = ScreenCamera.getCamera();
    public function Sharing() {
        super();
        this.addEventListener(Event.ENTER_FRAME, this.onEnter);
    }
    private function attempt(f: Function): String {
        try {
            f();
        } catch (e: Error) {
            return e.name + " " + e.message;
        }
        return "ok";
    }
    private function onEnter(e: Event): void {
        var s: ScreenCamera = this.screen;
        trace(this.attempt(function(): void { s.secureDesktopSharing = !s.secureDesktopSharing; }),
              this.attempt(function(): void { s.applicationWhitelist = [String(s.applicationWhitelist.length)]; }),
              s.secureDesktopSharing, s.applicationWhitelist);
    }
}
}
)";

TEST(ScreenCameraOwner, OnlyTheStageOwnerSetsSecureSharingAndTheLists) {
    auto desktop = std::make_shared<desktop::testing::CScriptedDesktop>();
    desktop->addDisplay({0, 0, 640, 480}, {0, 0, 0, 255});
    desktop::IDesktop::setSystemForTests(desktop);
    avcapture::ICaptureDevices::setSystemForTests(std::make_shared<avcapture::CSyntheticCameraDevices>());
    SecurityContext* guest = nullptr;
    SecurityContext* owner = nullptr;
    MovieRun run =
        Play(DocumentMovie(kSharing, "Sharing", 1), 2, [&](CorePlayer* player, PlayerZvmCore* core, int32_t tick) {
            if (tick == 0) {
                player->RootMovie()->SetURL("http://owner.example/main.dwz");
                owner = player->MovieSecurityContext(player->RootMovie());
                guest = player->SecurityContexts().CreateContext("http://guest.example/g.dwz", 10, true,
                                                                 SecurityContextTable::kNetworkDefault, nullptr);
            }
            core->SetContentSecurityContext(tick == 0 ? owner : guest);
        });
    desktop::IDesktop::setSystemForTests(nullptr);
    ASSERT_NE(owner, nullptr);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (Lines{
                             "ok ok true 0",
                             "-- tick",
                             "SecurityError Error #2070 SecurityError Error #2070 true 0",
                             "-- tick",
                         }));
}

}  // namespace
