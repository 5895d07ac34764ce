// A MediaPlayerView on a stage-video plane in a movie on the stage: the viewport follows the
// requested rectangle fitted to the video the SDK player's surface shows, once per frame and only
// on the stage; the SDK player holds the view's surface while it uses it, and the plane that
// shows another source takes the view from the player.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "StageMovieRun.h"
#include "core/CorePlayer/CorePlayer.h"
#include "core/PlayerHost/View.h"
#include "core/sobject/testing/ScriptedView.h"
#include "mediasdk/engine/video/VideoFrameBase.h"
#include "vm/core/Toplevel.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/mediasdk/MediaPlayerViewGlue.h"

namespace {

using Lines = std::vector<std::string>;

class PlaneView final : public ScriptedView {
public:
    using ScriptedView::ScriptedView;
    bool HasStageVideoHost() override { return true; }
    int32_t StageVideoPlaneCount() override { return 2; }
};

// A decoded picture of a size, without planes.
class SizedFrame final : public mediasdk::VideoFrameBase {
public:
    SizedFrame(int32_t w, int32_t h) : m_width(w), m_height(h) {}
    int32_t getWidth() const override { return m_width; }
    int32_t getHeight() const override { return m_height; }
    int32_t getDisplayWidth() const override { return m_width; }
    int32_t getDisplayHeight() const override { return m_height; }
    int32_t getFormat() const override { return 0; }
    bool isHardwareFrame() const override { return false; }
    void setCrop(const int32_t*) override {}
    void setCropValues(int32_t, int32_t, int32_t, int32_t) override {}
    const int32_t* getCrop() const override { return m_crop; }
    const mediasdk::FramePlanes* planes() const override { return nullptr; }
    bool copyFrom(const mediasdk::FramePlanes*) override { return false; }
    bool wrap(const mediasdk::FramePlanes*) override { return false; }

private:
    int32_t m_width;
    int32_t m_height;
    int32_t m_crop[4] = {0, 0, 0, 0};
};

const char* kViewProgram = R"(
package {
import com.velnor.brandlo.mediacore.KSDK;
import com.velnor.brandlo.mediacore.MediaPlayer;
import com.velnor.brandlo.mediacore.MediaPlayerView;
import com.velnor.brandlo.mediacore.utils.KSDKError;
import com.velnor.brandlo.mediacore.view.MaintainAspectRatioScalePolicy;
import zorvel.display.Sprite;
import zorvel.events.Event;
import zorvel.geom.Rectangle;
import zorvel.media.StageVideo;
// The test reads the step and the view through dynamic properties.
public dynamic class Main extends Sprite {
    private var view: MediaPlayerView;
    private var player: MediaPlayer;
    private var plane: StageVideo;
    private var tick: int = 0;
    public function Main() {
        super();
        addEventListener(Event.ENTER_FRAME, frame);
    }
    private function port(): String {
        var r: Rectangle = plane.viewPort;
        return r.x + "," + r.y + "," + r.width + "," + r.height;
    }
    private function attempt(f: Function): String {
        try { f(); return "ok"; } catch (e: KSDKError) { return "KSDKError " + e.code; } catch (e: Error) {
            return e.errorID + " " + e.message;
        }
        return "";
    }
    private function frame(e: Event): void {
        ++tick;
        this["step"] = tick;
        if (tick == 2) {
            plane = stage.stageVideos[0];
            view = MediaPlayerView.create(plane);
            view.width = 100;
            view.width = 400;
            view.height = 400;
            addChild(view);
            this["shown"] = view;
            player = new MediaPlayer(KSDK.kSDK.createDispatcher());
            trace("before", player.view);
            player.view = view;
            var bare: MediaPlayerView = new MediaPlayerView(null);
            trace("given", player.view == view, view.getNativeSurfaceType(), bare.getNativeSurfaceType(),
                  bare.setSize(1, 1), bare.setPos(1, 1), bare.getWidth(), bare.videoWidth(), view.width, view.x);
        } else if (tick == 3) {
            trace("square", port());
        } else if (tick == 4) {
            trace("video", view.videoWidth(), view.videoHeight());
            view.x = 0;
        } else if (tick == 5) {
            trace("wide", port());
        } else if (tick == 6) {
            view.y = 0;
        } else if (tick == 7) {
            trace("tall", port());
            removeChild(view);
            view.width = 200;
        } else if (tick == 8) {
            trace("off stage", port());
            addChild(view);
        } else if (tick == 9) {
            trace("back", port());
            var policy: MaintainAspectRatioScalePolicy = new MaintainAspectRatioScalePolicy();
            trace("policy", attempt(function(): void { view.scalePolicy = null; }),
                  view.scalePolicy is MaintainAspectRatioScalePolicy);
            trace("no view", attempt(function(): void { player.view = null; }), player.view);
        } else if (tick == 10) {
            player.view = view;
            trace("again", player.view == view);
            // The plane shows a stream instead: the player loses its view, and its error is dropped.
            plane.attachNetStream(null);
            trace("taken", player.view);
        }
    }
}
}
)";

// The references on the surface besides the test's own hold (and this probe's).
int32_t HoldersOf(MediaPlayerViewSurface* surface) {
    const int32_t count = surface->addRef();
    surface->release();
    return count - 2;
}

TEST(MediaPlayerView, TheViewportFollowsTheSurfaceFittedToTheVideo) {
    ScriptedViewOf<PlaneView> shownView;
    MediaPlayerViewSurface* surface = nullptr;
    std::vector<int32_t> holders;
    int32_t acted = 0;
    // Acts once after each frame of the script's count: the frames the surface shows come between
    // the script's steps.
    auto between = [&](CorePlayer* player, PlayerZvmCore* core, int32_t tick) {
        if (tick == 0) player->SetView(&shownView.view);
        if (tick == 1) core->OnIdle();
        DisplayObject* document = core->GetDocumentObject(player->RootMovie());
        if (document == nullptr) return;
        Toplevel* top = core->toplevel();
        const int32_t step =
            core->integer(top->getPublicProperty(document->toAtom(), core->internConstantString("step")));
        if (step == acted) return;
        acted = step;
        if (step == 2) {
            Atom view = top->getPublicProperty(document->toAtom(), core->internConstantString("shown"));
            auto* object = KSDKMediaPlayerViewObject::FromObject(static_cast<ZvmObject*>(atomPtr(view)));
            ASSERT_NE(object, nullptr);
            surface = object->surface();
            surface->addRef();
            holders.push_back(HoldersOf(surface));
            SizedFrame wide(1920, 1080);
            surface->showFrame(&wide, nullptr, 0);
        }
        if (step == 5) {
            SizedFrame tall(1080, 1920);
            surface->showFrame(&tall, nullptr, 1);
            surface->showFrame(nullptr, nullptr, -1);
        }
        if (step == 9 || step == 10) holders.push_back(HoldersOf(surface));
    };
    stagemovie::MovieRun run = stagemovie::Play(stagemovie::DocumentMovie(kViewProgram, "Main", 1, 26), 13, between);
    EXPECT_EQ(run.uncaught, 0);
    Lines traced;
    for (const std::string& line : run.lines)
        if (line != "-- tick") traced.push_back(line);
    // 1920x1080 in 400x400: 225 high, 87.5 down, truncated; the tall video the other way; 200 wide
    // off the stage takes effect once the view is back.
    EXPECT_EQ(traced, (Lines{"before null", "given true 9 9 3 3 0 0 0 0", "square 0,0,400,400", "video 1920 1080",
                             "wide 0,87,400,225", "tall 87,0,225,400", "off stage 87,0,225,400", "back 0,22,200,355",
                             "policy 0 The scale policy must not be null. true", "no view KSDKError 1 null",
                             "again true", "taken null"}));
    // The view and the player, then the view alone (the player let its surface go), then after
    // the plane took it again.
    EXPECT_EQ(holders, (std::vector<int32_t>{2, 1, 1}));
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->FramesShown(), 2);
    surface->release();
}

}  // namespace
