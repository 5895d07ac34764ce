// KSDK: the script face of the SDK root, through which script makes the other SDK objects.
#include <algorithm>
#include <cstring>

#include "mediasdk/kernel/UTF8String.h"
#include "mediasdk/sdk/KSDK.h"
#include "mediasdk/sdk/KSDKEventDispatcher.h"
#include "mediasdk/sdk/MediaPlayer.h"
#include "vm/core/Toplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/mediasdk/KSDKGlueObject.h"
#include "zvmglue/mediasdk/MediaPlayerGlue.h"
#include "zvmglue/mediasdk/PlayerEventQueue.h"
#include "zvmglue/mediasdk/SdkValueGlue.h"
#include "zvmglueNatives.h"

using namespace zvmglue::ksdk;

namespace {

mediasdk::KSDK* RootOf(ScriptObject* self) { return static_cast<mediasdk::KSDK*>(glue(self)->require()); }

}  // namespace

namespace zvmglue {

ScriptObject* KSDK_getKSDK(ZvmCore* core, ScriptObject*) {
    mediasdk::KSDK* root = nullptr;
    throwIfFailed(core, mediasdk::KSDK::getInstance(&root));
    if (root == nullptr) return nullptr;
    // The SDK reads the runtime through the toplevel that read the root last.
    registerInformationProviders(core);
    // Every read is a new object over the one root; the root names the newest.
    KSDKGlueObject* object = newGlueInstance(core, kKSDKClassId);
    object->attachRoot(root, static_cast<mediasdk::KSDKUserDataObject*>(root));
    return asScript(object);
}

ScriptObject* KSDK_createDispatcher(ZvmCore* core, ScriptObject* self) {
    PlayerZvmCore* host = PlayerCoreOf(core);
    // Every dispatcher made through one player shares its queue.
    PlayerEventQueue* queue = host->player() != nullptr ? PlayerEventQueue::ForPlayer(host->player(), host) : nullptr;
    mediasdk::KSDK* root = RootOf(self);
    mediasdk::KSDKEventDispatcher* dispatcher = nullptr;
    int32_t code = root->createDispatcher(queue, &dispatcher);
    ScriptObject* result =
        code == mediasdk::kSDKSuccess ? toScriptObject(core, kKSDKEventDispatcherClassId, dispatcher) : nullptr;
    if (dispatcher != nullptr) dispatcher->release();
    throwIfFailed(core, code);
    return result;
}

ScriptObject* KSDK_createMediaPlayer(ZvmCore* core, ScriptObject* self, ScriptObject* dispatcher) {
    mediasdk::KSDK* root = RootOf(self);
    auto* sdkDispatcher = static_cast<mediasdk::KSDKEventDispatcher*>(sdkObjectOf(dispatcher));
    mediasdk::MediaPlayer* player = nullptr;
    int32_t code = root->createMediaPlayer(sdkDispatcher, 0, &player);
    ScriptObject* result = nullptr;
    if (code == mediasdk::kSDKSuccess && player != nullptr) {
        if (void* existing = player->getUserData()) {
            result = asScript(static_cast<ZvmObject*>(existing));
        } else {
            // The SDK reports the device of the movie that made the newest player.
            result = MediaPlayerGlue::wrap(core, player);
            // The player's events reach script through that dispatcher's listeners.
            MediaPlayerGlue::keepDispatcher(result, dispatcher);
        }
    }
    if (player != nullptr) player->release();
    throwIfFailed(core, code);
    return result;
}

String* KSDK_kSDKErrorToString(ZvmCore* core, ScriptObject* self, int32_t code) {
    mediasdk::KSDK* root = RootOf(self);
    // Made into a plain buffer first: no C++ object with a destructor may live across a throw.
    char text[64] = {};
    int32_t length = 0;
    {
        mediasdk::kernel::UTF8String name = root->kSDKErrorToString(code);
        length = static_cast<int32_t>(std::min<int64_t>(name.length(), int64_t(sizeof(text))));
        std::memcpy(text, name.c_str(), static_cast<size_t>(length));
    }
    return core->newStringUTF8(text, length);
}

double KSDK_getCurrentTime(ZvmCore*, ScriptObject* self) { return RootOf(self)->currentTime(); }

}  // namespace zvmglue
