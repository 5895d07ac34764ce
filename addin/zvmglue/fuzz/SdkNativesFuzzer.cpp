// Any bytes as a run of media SDK natives on script objects: each step's first byte picks the
// native, the next ones its receiver and arguments (objects of the pool, some never constructed,
// null, or numbers from the bytes). A native's failure comes back as a script error, never a
// crash. Each input gets an engine of its own.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/CorePlayer/CorePlayer.h"
#include "core/Security/SecurityContext.h"
#include "mediasdk/adsignal/SignallingFactoryTable.h"
#include "platform/PlayerTrace.h"
#include "vm/core/Toplevel.h"
#include "vm/core/builtins/ArrayObject.h"
#include "vm/memory/GC.h"
#include "vm/memory/GCHeap.h"
#include "vm/memory/GCThreadScope.h"
#include "zvmglue/catalog/ScriptHostInstall.h"
#include "zvmglue/fuzz/FuzzScriptHost.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/mediasdk/KSDKGlueObject.h"
#include "zvmglueNatives.h"

namespace {

using zvmglue::ksdk::asScript;
using zvmglue::ksdk::newGlueInstance;

// The bytes, read forward; past the end every read is 0.
struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool done() const { return at >= size; }
    uint8_t byte() { return at < size ? data[at++] : 0; }
    double number() {
        // Small values mostly, and now and then any double (NaN and infinities included).
        uint8_t kind = byte();
        if (kind < 200) return double(int8_t(byte()));
        uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) bits = (bits << 8) | byte();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
};

enum Kind : uint8_t {
    kRange,
    kReplace,
    kPlacement,
    kDelete,
    kBreakPlacement,
    kFormat,
    kBuffer,
    kNote,
    kCue,
    kSelector,
    kResolver,
    kAbr,
    kInfo,
    kQos,
    kResource,
    kAudioTrack,
    kCaptionsTrack,
    kZandrel,
    kItemConfig,
    kHandler,
    kHandlerClient,
    kFactory,
    kItem,
    kAd,
    kKinds
};

constexpr int32_t kClassOf[kKinds] = {
    zvmglue::kTimeRangeClassId,
    zvmglue::kReplaceTimeRangeClassId,
    zvmglue::kPlacementClassId,
    zvmglue::kDeleteRangeTimelineOperationClassId,
    zvmglue::kAdBreakPlacementClassId,
    zvmglue::kcom_velnor_brandlo_mediacore_TextFormatClassId,
    zvmglue::kBufferControlParametersClassId,
    zvmglue::kNotificationClassId,
    zvmglue::kTimedMetadataClassId,
    zvmglue::kShimAdPolicySelectorClassId,
    zvmglue::kShimContentResolverClassId,
    zvmglue::kABRControlParametersClassId,
    zvmglue::kPlaybackInformationClassId,
    zvmglue::kQOSProviderClassId,
    zvmglue::kMediaResourceClassId,
    zvmglue::kAudioTrackClassId,
    zvmglue::kClosedCaptionsTrackClassId,
    zvmglue::kZandrelSettingsClassId,
    zvmglue::kMediaPlayerItemConfigClassId,
    zvmglue::kShimCustomAdHandlerClassId,
    zvmglue::kCustomAdHandlerClientClassId,
    zvmglue::kShimContentFactoryClassId,
    zvmglue::kMediaPlayerItemClassId,
    zvmglue::kAdClassId,
};

constexpr int kPerKind = 2;

struct Pool {
    ScriptObject* objects[kKinds][kPerKind] = {};
    // A receiver of the kind (the script engine never calls a native without one).
    ScriptObject* self(Reader& in, Kind kind) { return objects[kind][in.byte() % kPerKind]; }
    // An argument of the kind, or null.
    ScriptObject* pick(Reader& in, Kind kind) {
        uint8_t choice = in.byte();
        if (choice % 5 == 0) return nullptr;
        return objects[kind][choice % kPerKind];
    }
};

// An array of a few strings and other values, as the tag and type lists take them.
ScriptObject* Strings(PlayerZvmCore* core, Reader& in) {
    ArrayObject* list = ArrayClass::newArray(core->toplevel()->getBuiltinClass(Toplevel::kArrayClassIndex), 0);
    const uint8_t count = in.byte() % 5;
    for (uint8_t i = 0; i < count; ++i)
        list->set(i, in.byte() % 3 ? core->newStringUTF8("#EXT-X-CUE", 10)->toAtom() : kNullAtom);
    return asScript(list);
}

void Step(PlayerZvmCore* core, Pool& pool, Reader& in) {
    const uint8_t op = in.byte() % 44;
    switch (op) {
    case 0: zvmglue::TimeRange_ctor(core, pool.self(in, kRange), in.number(), in.number()); break;
    case 1: zvmglue::TimeRange_expandTimeRange(core, pool.self(in, kRange), pool.pick(in, kReplace)); break;
    case 2: (void)zvmglue::TimeRange_intersects(core, pool.self(in, kReplace), pool.pick(in, kRange)); break;
    case 3:
        zvmglue::ReplaceTimeRange_replaceCtor(core, pool.self(in, kReplace), in.number(), in.number(), in.number());
        break;
    case 4: (void)zvmglue::ReplaceTimeRange_getReplaceDuration(core, pool.self(in, kReplace)); break;
    case 5:
        zvmglue::Placement_ctor(core, pool.self(in, kPlacement), in.byte() % 6, in.number(), in.number(),
                                in.byte() % 7);
        break;
    case 6: zvmglue::DeleteRangeTimelineOperation_ctor(core, pool.self(in, kDelete), pool.pick(in, kPlacement)); break;
    case 7: (void)zvmglue::DeleteRangeTimelineOperation_getPlacement(core, pool.self(in, kDelete)); break;
    case 8:
        zvmglue::DeleteRangeTimelineOperation_setPlacement(core, pool.self(in, kDelete), pool.pick(in, kPlacement));
        break;
    case 9: (void)zvmglue::DeleteRangeTimelineOperation_getIsValid(core, pool.self(in, kDelete)); break;
    case 10:
        zvmglue::AdBreakPlacement_ctor(core, pool.self(in, kBreakPlacement), nullptr, pool.pick(in, kPlacement));
        break;
    case 11: zvmglue::AdBreakPlacement_setInvalid(core, pool.self(in, kBreakPlacement)); break;
    case 12: (void)zvmglue::AdBreakPlacement_getPlacement(core, pool.self(in, kBreakPlacement)); break;
    case 13: (void)zvmglue::AdBreakPlacement_getDuration(core, pool.self(in, kBreakPlacement)); break;
    case 14: {
        ScriptObject* self = pool.self(in, kFormat);
        zvmglue::TextFormat_ctor(core, self, in.byte(), in.byte(), in.byte(), in.byte(), in.byte(), in.byte(),
                                 in.byte(), int8_t(in.byte()), int8_t(in.byte()), int8_t(in.byte()), nullptr,
                                 core->newStringUTF8("5%", 2));
        break;
    }
    case 15:
        zvmglue::TextFormat_setSafeArea(core, pool.self(in, kFormat),
                                        in.byte() % 2 ? nullptr : core->newStringUTF8("x", 1));
        break;
    case 16: zvmglue::BufferControlParameters_ctor(core, pool.self(in, kBuffer), in.number(), in.number()); break;
    case 17: zvmglue::BufferControlParameters_setPlayBufferTime(core, pool.self(in, kBuffer), in.number()); break;
    case 18:
        zvmglue::Notification_ctor(core, pool.self(in, kNote), int8_t(in.byte()), int8_t(in.byte()), nullptr,
                                   pool.pick(in, kNote));
        break;
    case 19: (void)zvmglue::Notification_getInnerNotification(core, pool.self(in, kNote)); break;
    case 20:
        zvmglue::TimedMetadata_ctor(core, pool.self(in, kCue), in.byte() % 3, in.number(), nullptr,
                                    core->newStringUTF8("n", 1), nullptr, nullptr);
        break;
    case 21: (void)zvmglue::TimedMetadata_compareTo(core, pool.self(in, kCue), pool.pick(in, kCue)); break;
    case 22: {
        ScriptObject* selector = pool.self(in, kSelector);
        if (in.byte() % 2) zvmglue::ShimAdPolicySelector_ctor(core, selector, in.byte() % 2, nullptr);
        (void)zvmglue::ShimAdPolicySelector_selectPolicyForAdBreak(core, selector, nullptr);
        (void)zvmglue::ShimAdPolicySelector_breaksToPlay(core, selector, nullptr);
        break;
    }
    case 23: {
        ScriptObject* resolver = pool.self(in, kResolver);
        if (in.byte() % 2) zvmglue::ShimContentResolver_ctor(core, resolver, in.byte() % 4);
        (void)zvmglue::ShimContentResolver_canResolve(core, resolver, nullptr);
        zvmglue::ShimContentResolver_resolve(core, resolver, nullptr);
        break;
    }
    case 24:
        zvmglue::ABRControlParameters_abrCtor(core, pool.self(in, kAbr), in.byte(), in.byte(), in.byte(),
                                              int8_t(in.byte()), in.byte(), in.byte(), in.byte(), in.number());
        break;
    case 25: zvmglue::ABRControlParameters_setMaxPlayoutRate(core, pool.self(in, kAbr), in.number()); break;
    case 26:
        zvmglue::PlaybackInformation_ctor(core, pool.self(in, kInfo), in.number(), in.number(), in.number(),
                                          in.number(), in.number(), int8_t(in.byte()), int8_t(in.byte()), in.number(),
                                          int8_t(in.byte()), int8_t(in.byte()), int8_t(in.byte()), in.number(),
                                          int8_t(in.byte()), int8_t(in.byte()), in.number());
        break;
    case 27: (void)zvmglue::PlaybackInformation_getFrameRate(core, pool.self(in, kInfo)); break;
    case 28: zvmglue::QOSProvider_ctor(core, pool.self(in, kQos)); break;
    case 29: {
        ScriptObject* provider = pool.self(in, kQos);
        if (in.byte() % 2)
            zvmglue::QOSProvider_attachMediaPlayerItemLoader(core, provider, nullptr);
        else
            zvmglue::QOSProvider_detachMediaPlayer(core, provider);
        break;
    }
    case 30: {
        ScriptObject* provider = pool.self(in, kQos);
        if (in.byte() % 2)
            (void)zvmglue::QOSProvider_getPlaybackInformation(core, provider);
        else
            (void)zvmglue::QOSProvider_getDeviceInformation(core, provider);
        break;
    }
    case 31:
        zvmglue::MediaResource_ctor(core, pool.self(in, kResource),
                                    in.byte() % 2 ? core->newStringUTF8("u", 1) : nullptr, in.byte() % 7,
                                    pool.pick(in, kZandrel));
        break;
    case 32: {
        ScriptObject* resource = pool.self(in, kResource);
        (void)zvmglue::MediaResource_equals(core, resource, pool.pick(in, kResource));
        (void)zvmglue::MediaResource_getIsValid(core, resource);
        (void)zvmglue::MediaResource_getMetadata(core, resource);
        break;
    }
    case 33: {
        ScriptObject* track = pool.self(in, kAudioTrack);
        if (in.byte() % 2)
            zvmglue::AudioTrack_ctor(core, track, nullptr, core->newStringUTF8("en", 2), in.byte() % 2, in.byte() % 2,
                                     int8_t(in.byte()));
        (void)zvmglue::AudioTrack_equals(core, track, pool.pick(in, kAudioTrack));
        (void)zvmglue::AudioTrack_getIsValid(core, track);
        break;
    }
    case 34: {
        ScriptObject* track = pool.self(in, kCaptionsTrack);
        if (in.byte() % 2)
            zvmglue::ClosedCaptionsTrack_ctor(core, track, core->newStringUTF8("cc", 2), nullptr, in.byte() % 2,
                                              in.byte() % 2, in.byte() % 3, in.byte() % 2);
        (void)zvmglue::ClosedCaptionsTrack_equals(core, track, pool.pick(in, kCaptionsTrack));
        (void)zvmglue::ClosedCaptionsTrack_getIsForced(core, track);
        break;
    }
    case 35: {
        ScriptObject* settings = pool.self(in, kZandrel);
        switch (in.byte() % 5) {
        case 0: zvmglue::ZandrelSettings_ctor(core, settings); break;
        case 1: zvmglue::ZandrelSettings_setZoneId(core, settings, core->newStringUTF8("z", 1)); break;
        case 2:
            zvmglue::ZandrelSettings_storeMimeTypes(core, settings, in.byte() % 2 ? nullptr : Strings(core, in));
            break;
        case 3: zvmglue::ZandrelSettings_setTargetingInfo(core, settings, pool.pick(in, kZandrel)); break;
        default: (void)zvmglue::ZandrelSettings_mimeTypeList(core, settings); break;
        }
        break;
    }
    case 36: {
        ScriptObject* config = pool.self(in, kItemConfig);
        ScriptObject* tags = in.byte() % 4 ? Strings(core, in) : nullptr;
        zvmglue::MediaPlayerItemConfig_ctor(core, config, tags, Strings(core, in), nullptr, nullptr,
                                            pool.pick(in, kZandrel), nullptr, int8_t(in.byte()));
        break;
    }
    case 37: {
        ScriptObject* config = pool.self(in, kItemConfig);
        switch (in.byte() % 4) {
        case 0: zvmglue::MediaPlayerItemConfig_setAdvertisingMetadata(core, config, pool.pick(in, kZandrel)); break;
        case 1: (void)zvmglue::MediaPlayerItemConfig_getAdvertisingMetadata(core, config); break;
        case 2:
            zvmglue::MediaPlayerItemConfig_storeAdTags(core, config, in.byte() % 2 ? nullptr : Strings(core, in));
            break;
        default: (void)zvmglue::MediaPlayerItemConfig_getBillingMetricsConfiguration(core, config); break;
        }
        break;
    }
    case 38: {
        ScriptObject* handler = pool.self(in, kHandler);
        ScriptObject* ad = pool.pick(in, kAd);
        switch (in.byte() % 7) {
        case 0:
            zvmglue::ShimCustomAdHandler_configure(core, handler, pool.pick(in, kItem), pool.pick(in, kHandlerClient));
            break;
        case 1: zvmglue::ShimCustomAdHandler_initAd(core, handler, ad); break;
        case 2: zvmglue::ShimCustomAdHandler_startAd(core, handler, ad); break;
        case 3: zvmglue::ShimCustomAdHandler_pauseAd(core, handler, ad); break;
        case 4: zvmglue::ShimCustomAdHandler_resumeAd(core, handler, ad); break;
        case 5: zvmglue::ShimCustomAdHandler_stopAd(core, handler, ad); break;
        default: zvmglue::ShimCustomAdHandler_dispose(core, handler); break;
        }
        break;
    }
    case 39: {
        ScriptObject* client = pool.self(in, kHandlerClient);
        switch (in.byte() % 7) {
        case 0: zvmglue::CustomAdHandlerClient_onAdBegin(core, client); break;
        case 1: zvmglue::CustomAdHandlerClient_onAdPaused(core, client); break;
        case 2: zvmglue::CustomAdHandlerClient_onAdResumed(core, client); break;
        case 3: zvmglue::CustomAdHandlerClient_onAdError(core, client); break;
        case 4: zvmglue::CustomAdHandlerClient_onAdEnd(core, client); break;
        case 5: zvmglue::CustomAdHandlerClient_onAdProgress(core, client, in.number(), in.number()); break;
        default:
            zvmglue::CustomAdHandlerClient_onAdClickThru(core, client,
                                                         in.byte() % 2 ? nullptr : core->newStringUTF8("http://c", 8));
            break;
        }
        break;
    }
    // An item configuration's advertising factory: a factory of the pool (constructed or not) or
    // none, given to the constructor or the setter, and read back.
    case 40: zvmglue::ShimContentFactory_ctor(core, pool.self(in, kFactory)); break;
    case 41: {
        ScriptObject* config = pool.self(in, kItemConfig);
        if (in.byte() % 2)
            zvmglue::MediaPlayerItemConfig_setAdvertisingFactory(core, config, pool.pick(in, kFactory));
        else
            zvmglue::MediaPlayerItemConfig_ctor(core, config, nullptr, nullptr, pool.pick(in, kFactory), nullptr,
                                                pool.pick(in, kZandrel), nullptr, int8_t(in.byte()));
        break;
    }
    case 42: (void)zvmglue::MediaPlayerItemConfig_getAdvertisingFactory(core, pool.self(in, kItemConfig)); break;
    case 43: {
        // What the SDK asks a factory for, on a detached item or none.
        ScriptObject* factory = pool.self(in, kFactory);
        ScriptObject* item = pool.pick(in, kItem);
        switch (in.byte() % 4) {
        case 0: (void)zvmglue::ShimContentFactory_handlers(core, factory, item); break;
        case 1: (void)zvmglue::ShimContentFactory_resolvers(core, factory, item); break;
        case 2: (void)zvmglue::ShimContentFactory_generators(core, factory, item); break;
        default: (void)zvmglue::ShimContentFactory_retrieveAdPolicySelector(core, factory, item); break;
        }
        break;
    }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready =
        (SetPlayerTraceObserver([](const char*) {}), mediasdk::installSignallingFactories(), true);
    (void)ready;
    if (size == 0 || size > 4096) return 0;
    RunOnFuzzScriptHost({.contentUrl = "http://www.example.com/m.dwz"}, [&](PlayerZvmCore* core) {
        Pool pool;
        // Found by the collector from this frame while the steps run.
        for (int k = 0; k < kKinds; ++k)
            for (int i = 0; i < kPerKind; ++i) pool.objects[k][i] = asScript(newGlueInstance(core, kClassOf[k]));
        Reader in{data, size};
        while (!in.done())
            PlayerZvmCore::Guarded(
                core, [&] { Step(core, pool, in); }, [](Exception*) {});
    });
    return 0;
}
