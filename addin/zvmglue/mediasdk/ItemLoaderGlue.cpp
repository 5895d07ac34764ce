// MediaPlayerItemLoader: loads an item ahead of a player; the SDK's loader calls the script
// listener through ScriptItemLoaderListenerAdapter, on the main thread, from the queue's flush.
#include "mediasdk/sdk/KSDK.h"
#include "mediasdk/sdk/KSDKEventDispatcher.h"
#include "mediasdk/sdk/MediaPlayerItem.h"
#include "mediasdk/sdk/MediaPlayerItemLoader.h"
#include "mediasdk/sdk/Metadata.h"
#include "vm/core/Toplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/mediasdk/KSDKGlueObject.h"
#include "zvmglue/mediasdk/ScriptInterfaceAdapter.h"
#include "zvmglue/mediasdk/SdkValueGlue.h"
#include "zvmglueNatives.h"

using namespace zvmglue::ksdk;

namespace {

enum ListenerMethod : int32_t { kOnError = 0, kOnLoadComplete = 1, kOnBufferPrepared = 2 };

class ScriptItemLoaderListenerAdapter final : public mediasdk::KSDKWithUserData<mediasdk::ItemLoaderListener>,
                                              public ScriptInterfaceAdapter {
public:
    ScriptItemLoaderListenerAdapter(PlayerZvmCore* host, ZvmObject* listener)
        : ScriptInterfaceAdapter(host, listener, AdapterKind::kItemLoaderListener), m_host(host) {}

    uint32_t addRef() override { return addRefCount(); }
    uint32_t release() override { return releaseCount(); }

    void onError(int32_t code, mediasdk::MetadataInterface* notification) override {
        if (notification == nullptr) {
            failMissingArgument();
            return;
        }
        // Whatever kind of dictionary the SDK reports with reaches script as a Metadata.
        ScriptObject* metadata = toScriptObjectWithProviders(m_host, zvmglue::kMetadataClassId, notification);
        if (metadata == nullptr) {
            failMissingArgument();
            return;
        }
        Atom argv[3] = {kNullAtom, ZvmCore::intToAtom(code), reinterpret_cast<ZvmObject*>(metadata)->toAtom()};
        call(kOnError, 2, argv, Answer::kVoid);
    }
    void onLoadComplete(mediasdk::MediaPlayerItem* item) override {
        if (item == nullptr) {
            failMissingArgument();
            return;
        }
        ScriptObject* wrapper = toScriptObject(m_host, zvmglue::kMediaPlayerItemClassId, item);
        Atom argv[2] = {kNullAtom, reinterpret_cast<ZvmObject*>(wrapper)->toAtom()};
        call(kOnLoadComplete, 1, argv, Answer::kVoid);
    }
    void onBufferingBegin() override {}
    void onBufferPrepared() override {
        Atom argv[1] = {kNullAtom};
        call(kOnBufferPrepared, 0, argv, Answer::kVoid);
    }

private:
    PlayerZvmCore* m_host;
};

mediasdk::MediaPlayerItemLoader* LoaderOf(ScriptObject* self) {
    return static_cast<mediasdk::MediaPlayerItemLoader*>(glue(self)->require());
}

}  // namespace

namespace zvmglue {

ScriptObject* KSDK_createMediaPlayerItemLoader(ZvmCore* core, ScriptObject* self, ScriptObject* dispatcher) {
    auto* root = static_cast<mediasdk::KSDK*>(glue(self)->require());
    mediasdk::MediaPlayerItemLoader* loader = nullptr;
    int32_t code = root->createMediaPlayerItemLoader(
        static_cast<mediasdk::KSDKEventDispatcher*>(sdkObjectOf(dispatcher)), &loader);
    ScriptObject* result = code == mediasdk::kSDKSuccess
                               ? toScriptObjectWithProviders(core, kMediaPlayerItemLoaderClassId, loader)
                               : nullptr;
    if (loader != nullptr) loader->release();
    throwIfFailed(core, code);
    return result;
}

void MediaPlayerItemLoader_ctor(ZvmCore* core, ScriptObject* self, ScriptObject* dispatcher) {
    registerInformationProviders(core);
    mediasdk::KSDK* root = nullptr;
    if (mediasdk::KSDK::getInstance(&root) != mediasdk::kSDKSuccess || root == nullptr) return;
    mediasdk::MediaPlayerItemLoader* loader = nullptr;
    // A refused loader (no dispatcher) leaves the object detached: its natives raise 2004.
    root->createMediaPlayerItemLoader(static_cast<mediasdk::KSDKEventDispatcher*>(sdkObjectOf(dispatcher)), &loader);
    if (loader == nullptr) return;
    glue(self)->attachCounted(loader, true);
    loader->release();
}

void MediaPlayerItemLoader_load(ZvmCore* core, ScriptObject* self, ScriptObject* resource, int32_t resourceId,
                                ScriptObject* listener, ScriptObject* config) {
    KSDKGlueObject* object = glue(self);
    if (listener == nullptr) object->toplevel()->throwError(kNoSdkObjectError);
    mediasdk::MediaPlayerItemLoader* loader = LoaderOf(self);
    // The listener lives as long as the loader's script object, the adapter as long as the SDK
    // holds it.
    object->keep(reinterpret_cast<ZvmObject*>(listener));
    auto* adapter = new ScriptItemLoaderListenerAdapter(PlayerCoreOf(core), reinterpret_cast<ZvmObject*>(listener));
    adapter->addRef();
    auto* record = static_cast<mediasdk::MediaResource*>(sdkObjectOf(resource));
    auto* configuration = static_cast<mediasdk::MediaPlayerItemConfig*>(sdkObjectOf(config));
    int32_t code = callWithAdapters(core, [&] {
        mediasdk::MediaResource fallback;
        return loader->load(record != nullptr ? *record : fallback, resourceId, adapter, configuration);
    });
    adapter->release();
    throwIfFailed(core, code);
}

void MediaPlayerItemLoader_cancel(ZvmCore* core, ScriptObject* self) {
    mediasdk::MediaPlayerItemLoader* loader = LoaderOf(self);
    throwIfFailed(core, callWithAdapters(core, [&] { return loader->cancel(); }));
}

void MediaPlayerItemLoader_prepareBuffer(ZvmCore* core, ScriptObject* self, double position) {
    mediasdk::MediaPlayerItemLoader* loader = LoaderOf(self);
    throwIfFailed(core, callWithAdapters(core, [&] { return loader->prepareBuffer(position); }));
}

ScriptObject* MediaPlayerItemLoader_getCurrentItem(ZvmCore* core, ScriptObject* self) {
    mediasdk::MediaPlayerItemLoader* loader = LoaderOf(self);
    mediasdk::MediaPlayerItem* item = nullptr;
    int32_t code = loader->currentItem(&item);
    ScriptObject* result =
        code == mediasdk::kSDKSuccess ? toScriptObject(core, kMediaPlayerItemClassId, item) : nullptr;
    if (item != nullptr) item->release();
    throwIfFailed(core, code);
    return result;
}

bool MediaPlayerItemLoader_getKeepRebufferingForLive(ZvmCore*, ScriptObject* self) {
    return LoaderOf(self)->keepRebufferingForLive();
}

void MediaPlayerItemLoader_setKeepRebufferingForLive(ZvmCore* core, ScriptObject* self, bool value) {
    throwIfFailed(core, LoaderOf(self)->setKeepRebufferingForLive(value));
}

// The buffer and bitrate settings: read into a new object's default record (it owns the record,
// so nothing with a destructor lives across a throw), written from the argument's record or the
// defaults for null.

ScriptObject* MediaPlayerItemLoader_getBufferControlParameters(ZvmCore* core, ScriptObject* self) {
    mediasdk::MediaPlayerItemLoader* loader = LoaderOf(self);
    KSDKGlueObject* object = newGlueInstance(core, kBufferControlParametersClassId);
    auto* record = new mediasdk::BufferControlParameters();
    ownRecord(object, record);
    throwIfFailed(core, loader->getBufferControlParameters(record));
    return asScript(object);
}

void MediaPlayerItemLoader_setBufferControlParameters(ZvmCore* core, ScriptObject* self, ScriptObject* value) {
    mediasdk::MediaPlayerItemLoader* loader = LoaderOf(self);
    static const mediasdk::BufferControlParameters kDefaults;
    const auto* record = static_cast<const mediasdk::BufferControlParameters*>(sdkObjectOf(value));
    throwIfFailed(core, loader->setBufferControlParameters(record != nullptr ? *record : kDefaults));
}

ScriptObject* MediaPlayerItemLoader_getAbrControlParameters(ZvmCore* core, ScriptObject* self) {
    mediasdk::MediaPlayerItemLoader* loader = LoaderOf(self);
    KSDKGlueObject* object = newGlueInstance(core, kABRControlParametersClassId);
    auto* record = new mediasdk::ABRControlParameters();
    ownRecord(object, record);
    throwIfFailed(core, loader->getABRControlParameters(record));
    return asScript(object);
}

void MediaPlayerItemLoader_setAbrControlParameters(ZvmCore* core, ScriptObject* self, ScriptObject* value) {
    mediasdk::MediaPlayerItemLoader* loader = LoaderOf(self);
    static const mediasdk::ABRControlParameters kDefaults;
    const auto* record = static_cast<const mediasdk::ABRControlParameters*>(sdkObjectOf(value));
    throwIfFailed(core, loader->setABRControlParameters(record != nullptr ? *record : kDefaults));
}

}  // namespace zvmglue
