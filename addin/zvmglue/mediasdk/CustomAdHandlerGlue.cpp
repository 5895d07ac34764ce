// Custom ad handlers in both directions: the adapter lets the SDK drive a handler script wrote,
// ShimCustomAdHandler lets script drive one of the SDK's, and CustomAdHandlerClient is how a
// handler reports the ad's life back to the SDK.
#include "zvmglue/mediasdk/CustomAdHandlerGlue.h"

#include "mediasdk/sdk/CustomAdHandler.h"
#include "mediasdk/sdk/MediaPlayerItem.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/mediasdk/KSDKGlueObject.h"
#include "zvmglue/mediasdk/MediaItemGlue.h"
#include "zvmglue/mediasdk/ScriptInterfaceAdapter.h"
#include "zvmglue/mediasdk/SdkValueGlue.h"
#include "zvmglueNatives.h"

using namespace zvmglue::ksdk;
using mediasdk::CustomAdHandler;
using mediasdk::CustomAdHandlerClient;

namespace {

Atom AtomOf(ScriptObject* object) { return reinterpret_cast<ZvmObject*>(object)->toAtom(); }

class ScriptCustomAdHandlerAdapter final : public mediasdk::KSDKWithUserData<CustomAdHandler>,
                                           public ScriptInterfaceAdapter {
public:
    enum Method : int32_t { kConfigure, kInitAd, kStartAd, kPauseAd, kResumeAd, kStopAd, kDispose };

    ScriptCustomAdHandlerAdapter(PlayerZvmCore* host, ZvmObject* handler)
        : ScriptInterfaceAdapter(host, handler, AdapterKind::kCustomAdHandler) {}

    uint32_t addRef() override { return addRefCount(); }
    uint32_t release() override { return releaseCount(); }
    int32_t queryInterface(int32_t id, void** out) override { return answerFull(id, out, id == kIdCustomAdHandler); }

    int32_t configure(mediasdk::MediaPlayerItem* item, CustomAdHandlerClient* client) override {
        if (item == nullptr || client == nullptr) return failMissingArgument();
        ScriptObject* itemObject = toScriptObject(host(), zvmglue::kMediaPlayerItemClassId, item);
        Atom argv[3] = {kNullAtom, AtomOf(itemObject), AtomOf(customAdHandlerClientObject(host(), client))};
        return Answer(call(kConfigure, 2, argv, Answer::kVoid));
    }
    int32_t initAd(mediasdk::Ad* ad) override { return Tell(kInitAd, ad); }
    int32_t startAd(mediasdk::Ad* ad) override { return Tell(kStartAd, ad); }
    int32_t pauseAd(mediasdk::Ad* ad) override { return Tell(kPauseAd, ad); }
    int32_t resumeAd(mediasdk::Ad* ad) override { return Tell(kResumeAd, ad); }
    int32_t stopAd(mediasdk::Ad* ad) override { return Tell(kStopAd, ad); }
    int32_t dispose() override {
        Atom argv[1] = {kNullAtom};
        return Answer(call(kDispose, 0, argv, Answer::kVoid));
    }

private:
    // A script error is the SDK's 14 (kept for the code that entered the SDK); anything the
    // method answered otherwise is success.
    static int32_t Answer(int32_t code) { return code == mediasdk::kSDKGenericError ? code : mediasdk::kSDKSuccess; }
    int32_t Tell(int32_t method, mediasdk::Ad* ad) {
        if (ad == nullptr) return failMissingArgument();
        Atom argv[2] = {kNullAtom, AtomOf(toScriptObjectWithProviders(host(), zvmglue::kAdClassId, ad))};
        return Answer(call(method, 1, argv, Answer::kVoid));
    }
};

CustomAdHandler* HandlerOf(ScriptObject* self) { return static_cast<CustomAdHandler*>(glue(self)->require()); }
CustomAdHandlerClient* ClientOf(ScriptObject* self) {
    return static_cast<CustomAdHandlerClient*>(glue(self)->require());
}
mediasdk::Ad* AdArgument(ScriptObject* ad) { return static_cast<mediasdk::Ad*>(sdkObjectOf(ad)); }

// The handler's call runs where script errors of adapters it reaches wait for it.
template <class Call>
void Forward(ZvmCore* core, Call&& call) {
    throwIfFailed(core, callWithAdapters(core, call));
}

}  // namespace

namespace zvmglue::ksdk {

CustomAdHandler* newScriptCustomAdHandlerAdapter(PlayerZvmCore* host, ZvmObject* handler) {
    auto* adapter = new ScriptCustomAdHandlerAdapter(host, handler);
    adapter->addRef();
    return adapter;
}

ScriptObject* customAdHandlerObject(ZvmCore* core, CustomAdHandler* handler) {
    return toScriptObject(core, zvmglue::kShimCustomAdHandlerClassId, handler);
}

ScriptObject* customAdHandlerClientObject(ZvmCore* core, CustomAdHandlerClient* client) {
    return toScriptObject(core, zvmglue::kCustomAdHandlerClientClassId, client);
}

}  // namespace zvmglue::ksdk

namespace zvmglue {

void ShimCustomAdHandler_configure(ZvmCore* core, ScriptObject* self, ScriptObject* item, ScriptObject* client) {
    CustomAdHandler* handler = HandlerOf(self);
    auto* sdkItem = static_cast<mediasdk::MediaPlayerItem*>(sdkObjectOf(item));
    auto* sdkClient = static_cast<CustomAdHandlerClient*>(sdkObjectOf(client));
    Forward(core, [&] { return handler->configure(sdkItem, sdkClient); });
}

#define SHIM_AD_CALL(Name)                                                                                             \
    void ShimCustomAdHandler_##Name(ZvmCore* core, ScriptObject* self, ScriptObject* ad) {                             \
        CustomAdHandler* handler = HandlerOf(self);                                                                    \
        mediasdk::Ad* sdkAd = AdArgument(ad);                                                                          \
        Forward(core, [&] { return handler->Name(sdkAd); });                                                           \
    }
SHIM_AD_CALL(initAd)
SHIM_AD_CALL(startAd)
SHIM_AD_CALL(pauseAd)
SHIM_AD_CALL(resumeAd)
SHIM_AD_CALL(stopAd)
#undef SHIM_AD_CALL

void ShimCustomAdHandler_dispose(ZvmCore* core, ScriptObject* self) {
    CustomAdHandler* handler = HandlerOf(self);
    Forward(core, [&] { return handler->dispose(); });
}

#define CLIENT_REPORT(Name)                                                                                            \
    void CustomAdHandlerClient_##Name(ZvmCore* core, ScriptObject* self) {                                             \
        CustomAdHandlerClient* client = ClientOf(self);                                                                \
        Forward(core, [&] { return client->Name(); });                                                                 \
    }
CLIENT_REPORT(onAdBegin)
CLIENT_REPORT(onAdPaused)
CLIENT_REPORT(onAdResumed)
CLIENT_REPORT(onAdError)
CLIENT_REPORT(onAdEnd)
#undef CLIENT_REPORT

void CustomAdHandlerClient_onAdProgress(ZvmCore* core, ScriptObject* self, double position, double duration) {
    CustomAdHandlerClient* client = ClientOf(self);
    Forward(core, [&] { return client->onAdProgress(float(position), float(duration)); });
}

void CustomAdHandlerClient_onAdClickThru(ZvmCore* core, ScriptObject* self, String* url) {
    CustomAdHandlerClient* client = ClientOf(self);
    // The text goes with the call, before anything can throw.
    Forward(core, [&] { return client->onAdClickThru(utf8Of(url)); });
}

}  // namespace zvmglue
