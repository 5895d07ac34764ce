// The runtime player's media engine as the SDK's script objects meet it: a player made by
// script, one the SDK hands out, and item configurations all carry the player's media host, so
// their loads and ad requests find the player's own network session (its User-Agent names the
// player).
#include <gtest/gtest.h>

#include <string>

#include "ScriptRunner.h"
#include "StageMovieRun.h"
#include "core/CorePlayer/CorePlayer.h"
#include "core/CorePlayer/PlayerMediaEngine.h"
#include "mediasdk/net/NetworkSession.h"
#include "mediasdk/sdk/ConfigurationObjects.h"
#include "mediasdk/sdk/MediaPlayer.h"
#include "vm/core/Toplevel.h"
#include "zvmglue/display/DisplayObjectGlue.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/mediasdk/KSDKGlueObject.h"

using namespace stagemovie;

namespace {

const char* kMovie = R"(
package {
import zorvel.display.Sprite;
import com.velnor.brandlo.mediacore.KSDK;
import com.velnor.brandlo.mediacore.MediaPlayer;
import com.velnor.brandlo.mediacore.MediaPlayerItemConfig;

// Dynamic: the test reads what it made as plain properties.
public dynamic class Main extends Sprite {
    public function Main() {
        super();
        var sdk: KSDK = KSDK.kSDK;
        this["made"] = new MediaPlayer(sdk.createDispatcher());
        this["handedOut"] = sdk.createMediaPlayer(sdk.createDispatcher());
        this["configured"] = sdk.createDefaultMediaPlayerItemConfig();
        this["constructed"] = new MediaPlayerItemConfig(new Vector.<String>(), new Vector.<String>(), null, null, null, null, 0);
        trace("made");
    }
}
}
)";

// The SDK object behind a property of the document.
template <class T>
T* DocumentSdkObject(CorePlayer* player, PlayerZvmCore* core, const char* name) {
    DisplayObject* document = core->GetDocumentObject(player->RootMovie());
    if (document == nullptr) return nullptr;
    Atom value = core->toplevel()->getPublicProperty(static_cast<ZvmObject*>(document)->toAtom(),
                                                     core->internConstantString(name));
    if (atomKind(value) != kObjectType || atomPtr(value) == nullptr) return nullptr;
    return static_cast<T*>(static_cast<KSDKGlueObject*>(static_cast<ZvmObject*>(atomPtr(value)))->sdkObject());
}

}  // namespace

TEST(MediaHost, ThePlayersSdkObjectsFindItsOwnNetworkSession) {
    mediasdk::SessionOwner* host = nullptr;
    mediasdk::SessionOwner* made = nullptr;
    mediasdk::SessionOwner* handedOut = nullptr;
    mediasdk::SessionOwner* configured = nullptr;
    mediasdk::SessionOwner* constructed = nullptr;
    std::string userAgent;
    bool ownSession = false;
    MovieRun run =
        Play(DocumentMovie(kMovie, "Main", 1), 3, [&](CorePlayer* player, PlayerZvmCore* core, int32_t tick) {
            (void)tick;
            auto* madePlayer = DocumentSdkObject<mediasdk::MediaPlayer>(player, core, "made");
            auto* handedOutPlayer = DocumentSdkObject<mediasdk::MediaPlayer>(player, core, "handedOut");
            auto* configuredItems = DocumentSdkObject<mediasdk::MediaPlayerItemConfig>(player, core, "configured");
            auto* constructedItems = DocumentSdkObject<mediasdk::MediaPlayerItemConfig>(player, core, "constructed");
            if (host != nullptr || madePlayer == nullptr || handedOutPlayer == nullptr || configuredItems == nullptr ||
                constructedItems == nullptr)
                return;
            PlayerMediaEngine* engine = player->GetMediaEngine();
            ASSERT_NE(engine, nullptr);
            host = engine->mediaHost();
            made = madePlayer->mediaHost();
            handedOut = handedOutPlayer->mediaHost();
            configured = configuredItems->networkSessionOwner;
            constructed = constructedItems->networkSessionOwner;
            // What the SDK's loads and ad requests acquire with that key.
            mediasdk::NetworkSession* session = mediasdk::NetworkSession::acquire(false, host);
            ownSession = session == engine->session() && session != mediasdk::NetworkSession::defaultSession();
            userAgent = session->userAgent().c_str();
            session->release();
        });
    EXPECT_TRUE(run.documentMade);
    EXPECT_EQ(run.uncaught, 0);
    std::string all;
    for (const std::string& line : run.lines) all += line + "\n";
    ASSERT_NE(host, nullptr) << all;
    EXPECT_EQ(made, host);
    EXPECT_EQ(handedOut, host);
    EXPECT_EQ(configured, host);
    EXPECT_EQ(constructed, host);
    EXPECT_TRUE(ownSession);
    EXPECT_EQ(userAgent, "MAC 2020,10,3,64; Velnor Kestrin/2.6");
}
