// Content factories, opportunity generators, content trackers and the resolver's client in both
// directions: the Shim classes forward script calls to the SDK's own objects, and the adapters
// let the SDK retrieve an item's resolvers, generators and selector from a script factory.

#include "mediasdk/sdk/AdPolicySelector.h"
#include "mediasdk/sdk/ContentFactory.h"
#include "mediasdk/sdk/ContentTracker.h"
#include "mediasdk/sdk/CustomAdHandler.h"
#include "mediasdk/sdk/DefaultContentFactory.h"
#include "mediasdk/sdk/KSDK.h"
#include "mediasdk/sdk/MediaPlayer.h"
#include "mediasdk/sdk/MediaPlayerItem.h"
#include "mediasdk/sdk/PlayerNotification.h"
#include "vm/core/Toplevel.h"
#include "vm/core/builtins/ArrayObject.h"
#include "vm/core/builtins/VectorObject.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/mediasdk/CustomAdHandlerGlue.h"
#include "zvmglue/mediasdk/KSDKGlueObject.h"
#include "zvmglue/mediasdk/ResolverGlue.h"
#include "zvmglue/mediasdk/ScriptInterfaceAdapter.h"
#include "zvmglue/mediasdk/SdkValueGlue.h"
#include "zvmglueNatives.h"

using namespace zvmglue::ksdk;

namespace {

constexpr int32_t kMemoryError = 1000;

bool IsObject(Atom atom) { return atomKind(atom) == kObjectType && atomPtr(atom) != nullptr; }

Atom AtomOf(ScriptObject* object) { return reinterpret_cast<ZvmObject*>(object)->toAtom(); }

mediasdk::KSDK* Root() {
    mediasdk::KSDK* root = nullptr;
    if (mediasdk::KSDK::getInstance(&root) != mediasdk::kSDKSuccess) return nullptr;
    return root;
}

// A range record script sees: a copy, since the SDK's may live on its stack only for the call.
ScriptObject* RangeObject(ZvmCore* core, const mediasdk::TimeRange& range) { return newTimeRangeObject(core, range); }

// The range of a script argument, or the default one (begin -1, end -2) for null.
mediasdk::TimeRange RangeArgument(ScriptObject* range) {
    auto* record = static_cast<mediasdk::TimeRange*>(sdkObjectOf(range));
    return record != nullptr ? *record : mediasdk::TimeRange{-1.0, -2.0, 0};
}

// The generator client handed to a script generator. The client is not counted: the object
// only names it for passing back to the SDK, and frees nothing.
ScriptObject* GeneratorClientObject(ZvmCore* core, mediasdk::OpportunityGeneratorClient* client) {
    KSDKGlueObject* object = newGlueInstance(core, zvmglue::kOpportunityGeneratorClientClassId);
    object->attachValue(client, [](void*) {});
    return asScript(object);
}

// The script object of the item's player, which keeps what script factories returned for its
// items reachable for as long as it lives; null when the item has no player or it no object.
KSDKGlueObject* PlayerKeeper(mediasdk::MediaPlayerItem* item) {
    mediasdk::MediaPlayer* player = nullptr;
    if (item->getMediaPlayer(&player) != mediasdk::kSDKSuccess || player == nullptr) return nullptr;
    return static_cast<KSDKGlueObject*>(static_cast<ZvmObject*>(player->getUserData()));
}

class ScriptOpportunityGeneratorAdapter final : public mediasdk::KSDKWithUserData<mediasdk::OpportunityGenerator>,
                                                public ScriptInterfaceAdapter {
public:
    enum Method : int32_t { kConfigure = 0, kUpdate = 1 };

    ScriptOpportunityGeneratorAdapter(PlayerZvmCore* host, ZvmObject* generator)
        : ScriptInterfaceAdapter(host, generator, AdapterKind::kOpportunityGenerator) {}

    uint32_t addRef() override { return addRefCount(); }
    uint32_t release() override { return releaseCount(); }
    int32_t queryInterface(int32_t id, void** out) override {
        return answerFull(id, out, id == kIdOpportunityGenerator);
    }

    int32_t configure(mediasdk::MediaPlayerItem* item, mediasdk::OpportunityGeneratorClient* client, int32_t mode,
                      double playhead, const mediasdk::TimeRange& playbackRange) override {
        if (item == nullptr || client == nullptr) return failMissingArgument();
        PlayerZvmCore* core = host();
        Atom argv[6] = {kNullAtom,
                        AtomOf(toScriptObject(core, zvmglue::kMediaPlayerItemClassId, item)),
                        AtomOf(GeneratorClientObject(core, client)),
                        core->intToAtom(mode),
                        core->doubleToAtom(playhead),
                        AtomOf(RangeObject(core, playbackRange))};
        call(kConfigure, 5, argv, Answer::kVoid);
        return mediasdk::kSDKSuccess;
    }
    int32_t update(double playhead, const mediasdk::TimeRange& playbackRange) override {
        PlayerZvmCore* core = host();
        Atom argv[3] = {kNullAtom, core->doubleToAtom(playhead), AtomOf(RangeObject(core, playbackRange))};
        call(kUpdate, 2, argv, Answer::kVoid);
        return mediasdk::kSDKSuccess;
    }
    // Script generators are never asked to clean up.
    int32_t cleanup() override { return mediasdk::kSDKNotImplemented; }
};

mediasdk::OpportunityGenerator* NewGeneratorAdapter(PlayerZvmCore* host, ZvmObject* generator) {
    auto* adapter = new ScriptOpportunityGeneratorAdapter(host, generator);
    adapter->addRef();
    return adapter;
}

class ScriptContentFactoryAdapter final : public mediasdk::KSDKWithUserData<mediasdk::ContentFactory>,
                                          public ScriptInterfaceAdapter {
public:
    enum Method : int32_t { kResolvers = 0, kGenerators = 1, kSelector = 2, kHandlers = 3 };

    ScriptContentFactoryAdapter(PlayerZvmCore* host, ZvmObject* factory)
        : ScriptInterfaceAdapter(host, factory, AdapterKind::kContentFactory) {}

    uint32_t addRef() override { return addRefCount(); }
    uint32_t release() override { return releaseCount(); }
    int32_t queryInterface(int32_t id, void** out) override { return answerFull(id, out, id == kIdContentFactory); }

    int32_t retrieveResolvers(mediasdk::MediaPlayerItem* item, mediasdk::ContentResolverList** out) override {
        return Retrieve(kResolvers, item, zvmglue::kContentResolverClassId, "retainedResolvers", out,
                        [](PlayerZvmCore* h, ZvmObject* o) { return newScriptContentResolverAdapter(h, o); });
    }
    int32_t retrieveOpportunityGenerators(mediasdk::MediaPlayerItem* item,
                                          mediasdk::OpportunityGeneratorList** out) override {
        return Retrieve(kGenerators, item, zvmglue::kOpportunityGeneratorClassId, "retainedGenerators", out,
                        &NewGeneratorAdapter);
    }
    int32_t retrieveCustomAdPlaybackHandlers(mediasdk::MediaPlayerItem* item,
                                             mediasdk::CustomAdHandlerList** out) override {
        return Retrieve(kHandlers, item, zvmglue::kCustomAdHandlerClassId, "retainedAdHandlers", out,
                        [](PlayerZvmCore* h, ZvmObject* o) { return newScriptCustomAdHandlerAdapter(h, o); });
    }
    int32_t retrieveAdPolicySelector(mediasdk::MediaPlayerItem* item, mediasdk::AdPolicySelector** out) override {
        if (out != nullptr) *out = nullptr;
        if (item == nullptr) return failMissingArgument();
        PlayerZvmCore* core = host();
        Atom argv[2] = {kNullAtom, AtomOf(toScriptObject(core, zvmglue::kMediaPlayerItemClassId, item))};
        Atom answer = kUndefinedAtom;
        const int32_t code = call(kSelector, 1, argv, Answer::kVoid, nullptr, &answer);
        if (code != mediasdk::kSDKSuccess) return code;
        // No selector from script: the SDK is told so rather than handed one without a target.
        if (!IsObject(answer)) return mediasdk::kSDKNotImplemented;
        if (!playerClass(core, zvmglue::kAdPolicySelectorClassId)->isInstance(answer)) return failMissingArgument();
        mediasdk::AdPolicySelector* selector =
            newScriptAdPolicySelectorAdapter(core, static_cast<ZvmObject*>(atomPtr(answer)));
        if (out != nullptr)
            *out = selector;
        else
            selector->release();
        return mediasdk::kSDKSuccess;
    }

private:
    // Calls the script method with the item's object and hands the SDK a new list with an
    // adapter for each element of the interface, up to the first element that is no object.
    // The list is set whatever script answered; anything but a Vector is 19.
    template <class T, class Make>
    int32_t Retrieve(int32_t method, mediasdk::MediaPlayerItem* item, int32_t interfaceClassId, const char* keptAs,
                     mediasdk::KSDKObjectList<T>** out, Make make) {
        if (out != nullptr) *out = nullptr;
        if (item == nullptr) return failMissingArgument();
        PlayerZvmCore* core = host();
        Atom argv[2] = {kNullAtom, AtomOf(toScriptObject(core, zvmglue::kMediaPlayerItemClassId, item))};
        Atom answer = kUndefinedAtom;
        const int32_t called = call(method, 1, argv, Answer::kVoid, nullptr, &answer);
        auto* list = new mediasdk::KSDKObjectList<T>(8);
        list->addRef();
        Toplevel* top = target()->toplevel();
        const bool isVector = called == mediasdk::kSDKSuccess &&
                              top->getBuiltinClass(Toplevel::kVectorObjectClassIndex)->isInstance(answer);
        if (isVector) {
            auto* vector = static_cast<VectorBaseObject*>(static_cast<ZvmObject*>(atomPtr(answer)));
            ClassClosure* element = playerClass(core, interfaceClassId);
            KSDKGlueObject* keeper = PlayerKeeper(item);
            const uint32_t length = vector->getLength();
            for (uint32_t i = 0; i < length; ++i) {
                Atom value = vector->getElement(i);
                if (!IsObject(value)) break;
                if (!element->isInstance(value)) continue;
                T* adapter = make(core, static_cast<ZvmObject*>(atomPtr(value)));
                // The list's reference when it went in; a refused one is dropped.
                (void)list->appendElement(adapter);
                adapter->release();
                if (keeper != nullptr) keeper->keepAppended(core->internConstantString(keptAs), value);
            }
        }
        if (out != nullptr)
            *out = list;
        else
            list->release();
        if (called != mediasdk::kSDKSuccess) return called;
        return isVector ? mediasdk::kSDKSuccess : mediasdk::kSDKNotImplemented;
    }
};

// The wrappers of the entries of a list the SDK handed out (and its reference given back).
template <class T>
ScriptObject* WrapList(ZvmCore* core, ScriptObject* self, int32_t code, mediasdk::KSDKObjectList<T>* list,
                       int32_t classId, bool registerProviders) {
    if (code != mediasdk::kSDKSuccess && code != mediasdk::kSDKDataNotAvailable) {
        if (list != nullptr) list->release();
        throwNoSdkObjectWithCode(core, self, code);
    }
    Toplevel* top = glue(self)->toplevel();
    ArrayObject* result = ArrayClass::newArray(top->getBuiltinClass(Toplevel::kArrayClassIndex), 0);
    if (list != nullptr) {
        uint32_t slot = 0;
        for (uint32_t i = 0; i < list->count(); ++i)
            if (T* entry = (*list)[i]) result->set(slot++, wrapCounted(core, classId, entry)->toAtom());
        list->release();
        if (registerProviders && slot > 0) registerInformationProviders(core);
    }
    return asScript(result);
}

mediasdk::ContentFactory* FactoryOf(ScriptObject* self) {
    return static_cast<mediasdk::ContentFactory*>(static_cast<mediasdk::DefaultContentFactory*>(glue(self)->require()));
}

mediasdk::OpportunityGenerator* GeneratorOf(ScriptObject* self) {
    return static_cast<mediasdk::OpportunityGenerator*>(glue(self)->require());
}

mediasdk::ContentTracker* TrackerOf(ScriptObject* self) {
    return static_cast<mediasdk::ContentTracker*>(glue(self)->require());
}

mediasdk::ContentResolverClient* ClientOf(ScriptObject* self) {
    return static_cast<mediasdk::ContentResolverClient*>(glue(self)->require());
}

mediasdk::MediaPlayerItem* ItemArgument(ScriptObject* self, ScriptObject* item) {
    auto* sdkItem = static_cast<mediasdk::MediaPlayerItem*>(sdkObjectOf(item));
    if (sdkItem == nullptr) glue(self)->toplevel()->throwError(kNoSdkObjectError);
    return sdkItem;
}

mediasdk::Ad* AdArgument(ScriptObject* ad) { return static_cast<mediasdk::Ad*>(sdkObjectOf(ad)); }
mediasdk::AdBreak* BreakArgument(ScriptObject* adBreak) {
    return static_cast<mediasdk::AdBreak*>(sdkObjectOf(adBreak));
}

}  // namespace

namespace zvmglue::ksdk {

mediasdk::ContentFactory* newScriptContentFactoryAdapter(PlayerZvmCore* host, ZvmObject* factory) {
    auto* adapter = new ScriptContentFactoryAdapter(host, factory);
    adapter->addRef();
    return adapter;
}

mediasdk::OpportunityGenerator* newScriptOpportunityGeneratorAdapter(PlayerZvmCore* host, ZvmObject* generator) {
    return NewGeneratorAdapter(host, generator);
}

mediasdk::ContentFactory* contentFactoryOf(ZvmCore* core, ScriptObject* factory) {
    if (factory == nullptr) return nullptr;
    // The SDK's own factory behind a Shim needs no script calls in between.
    if (playerClass(core, kShimContentFactoryClassId)->isInstance(AtomOf(factory))) {
        auto* own = static_cast<mediasdk::DefaultContentFactory*>(sdkObjectOf(factory));
        if (own == nullptr) return nullptr;
        own->addRef();
        return own;
    }
    return newScriptContentFactoryAdapter(PlayerCoreOf(core), reinterpret_cast<ZvmObject*>(factory));
}

ScriptObject* contentTrackerObject(ZvmCore* core, mediasdk::KSDKCountedObject* tracker) {
    auto* named = dynamic_cast<mediasdk::KSDKUserDataObject*>(tracker);
    if (named == nullptr) return nullptr;
    if (void* existing = named->getUserData()) return asScript(static_cast<ZvmObject*>(existing));
    // A tracker of the SDK's own reads as a ShimContentTracker over it.
    auto* own = dynamic_cast<mediasdk::ContentTracker*>(tracker);
    return own != nullptr ? asScript(wrapCounted(core, kShimContentTrackerClassId, own)) : nullptr;
}

}  // namespace zvmglue::ksdk

namespace zvmglue {

ScriptObject* KSDK_createDefaultContentFactory(ZvmCore* core, ScriptObject* self) {
    auto* root = static_cast<mediasdk::KSDK*>(glue(self)->require());
    mediasdk::DefaultContentFactory* factory = nullptr;
    const int32_t code = root->createDefaultContentFactory(&factory);
    return madeObject(core, code, factory, kShimContentFactoryClassId);
}

ScriptObject* KSDK_createOpportunityGenerator(ZvmCore* core, ScriptObject* self, int32_t type) {
    auto* root = static_cast<mediasdk::KSDK*>(glue(self)->require());
    mediasdk::OpportunityGenerator* generator = nullptr;
    const int32_t code = root->createOpportunityGenerator(type, &generator);
    return madeObject(core, code, generator, kShimOpportunityGeneratorClassId);
}

void ShimContentFactory_ctor(ZvmCore* core, ScriptObject* self) {
    registerInformationProviders(core);
    mediasdk::KSDK* root = Root();
    if (root == nullptr) return;
    mediasdk::DefaultContentFactory* factory = nullptr;
    root->createDefaultContentFactory(&factory);
    if (factory == nullptr) return;
    glue(self)->attachCounted(factory, false);
    factory->release();
}

ScriptObject* ShimContentFactory_resolvers(ZvmCore* core, ScriptObject* self, ScriptObject* item) {
    mediasdk::ContentFactory* factory = FactoryOf(self);
    mediasdk::MediaPlayerItem* sdkItem = ItemArgument(self, item);
    mediasdk::ContentResolverList* list = nullptr;
    const int32_t code = callWithAdapters(core, [&] { return factory->retrieveResolvers(sdkItem, &list); });
    return WrapList(core, self, code, list, kShimContentResolverClassId, true);
}

ScriptObject* ShimContentFactory_generators(ZvmCore* core, ScriptObject* self, ScriptObject* item) {
    mediasdk::ContentFactory* factory = FactoryOf(self);
    mediasdk::MediaPlayerItem* sdkItem = ItemArgument(self, item);
    mediasdk::OpportunityGeneratorList* list = nullptr;
    const int32_t code = callWithAdapters(core, [&] { return factory->retrieveOpportunityGenerators(sdkItem, &list); });
    return WrapList(core, self, code, list, kShimOpportunityGeneratorClassId, true);
}

ScriptObject* ShimContentFactory_handlers(ZvmCore* core, ScriptObject* self, ScriptObject* item) {
    mediasdk::ContentFactory* factory = FactoryOf(self);
    mediasdk::MediaPlayerItem* sdkItem = ItemArgument(self, item);
    mediasdk::CustomAdHandlerList* list = nullptr;
    const int32_t code =
        callWithAdapters(core, [&] { return factory->retrieveCustomAdPlaybackHandlers(sdkItem, &list); });
    return WrapList(core, self, code, list, kShimCustomAdHandlerClassId, false);
}

ScriptObject* ShimContentFactory_retrieveAdPolicySelector(ZvmCore* core, ScriptObject* self, ScriptObject* item) {
    mediasdk::ContentFactory* factory = FactoryOf(self);
    auto* sdkItem = static_cast<mediasdk::MediaPlayerItem*>(sdkObjectOf(item));
    mediasdk::AdPolicySelector* selector = nullptr;
    const int32_t code = callWithAdapters(core, [&] { return factory->retrieveAdPolicySelector(sdkItem, &selector); });
    if (code != mediasdk::kSDKSuccess && code != mediasdk::kSDKDataNotAvailable && selector != nullptr) {
        selector->release();
        selector = nullptr;
    }
    throwIfFailed(core, code);
    if (selector == nullptr) return nullptr;
    ScriptObject* result = toScriptObjectWithProviders(core, kShimAdPolicySelectorClassId, selector);
    selector->release();
    return result;
}

void ShimOpportunityGenerator_ctor(ZvmCore* core, ScriptObject* self, int32_t type) {
    registerInformationProviders(core);
    mediasdk::KSDK* root = Root();
    if (root == nullptr) return;
    mediasdk::OpportunityGenerator* generator = nullptr;
    // A type the root refuses leaves the object without generator: its natives raise 2004.
    root->createOpportunityGenerator(type, &generator);
    if (generator == nullptr) return;
    glue(self)->attachCounted(generator, false);
    generator->release();
}

void ShimOpportunityGenerator_configure(ZvmCore* core, ScriptObject* self, ScriptObject* item, ScriptObject* client,
                                        int32_t mode, double playhead, ScriptObject* playbackRange) {
    mediasdk::OpportunityGenerator* generator = GeneratorOf(self);
    auto* sdkItem = static_cast<mediasdk::MediaPlayerItem*>(sdkObjectOf(item));
    auto* sdkClient = static_cast<mediasdk::OpportunityGeneratorClient*>(sdkObjectOf(client));
    const mediasdk::TimeRange range = RangeArgument(playbackRange);
    throwIfFailed(
        core, callWithAdapters(core, [&] { return generator->configure(sdkItem, sdkClient, mode, playhead, range); }));
}

void ShimOpportunityGenerator_update(ZvmCore* core, ScriptObject* self, double playhead, ScriptObject* playbackRange) {
    mediasdk::OpportunityGenerator* generator = GeneratorOf(self);
    const mediasdk::TimeRange range = RangeArgument(playbackRange);
    throwIfFailed(core, callWithAdapters(core, [&] { return generator->update(playhead, range); }));
}

void ShimOpportunityGenerator_cleanup(ZvmCore* core, ScriptObject* self) {
    mediasdk::OpportunityGenerator* generator = GeneratorOf(self);
    throwIfFailed(core, callWithAdapters(core, [&] { return generator->cleanup(); }));
}

void ShimContentTracker_onAdStart(ZvmCore*, ScriptObject* self, ScriptObject* ad) {
    TrackerOf(self)->onAdStart(AdArgument(ad));
}
void ShimContentTracker_onAdComplete(ZvmCore*, ScriptObject* self, ScriptObject* ad) {
    TrackerOf(self)->onAdComplete(AdArgument(ad));
}
void ShimContentTracker_onAdProgress(ZvmCore*, ScriptObject* self, ScriptObject* ad, double progress) {
    TrackerOf(self)->onAdProgress(AdArgument(ad), float(progress));
}
void ShimContentTracker_onAdClick(ZvmCore*, ScriptObject* self, ScriptObject* ad) {
    TrackerOf(self)->onAdClick(AdArgument(ad));
}
void ShimContentTracker_onAdBreakStart(ZvmCore*, ScriptObject* self, ScriptObject* adBreak) {
    TrackerOf(self)->onAdBreakStart(BreakArgument(adBreak));
}
void ShimContentTracker_onAdBreakComplete(ZvmCore*, ScriptObject* self, ScriptObject* adBreak) {
    TrackerOf(self)->onAdBreakComplete(BreakArgument(adBreak));
}
void ShimContentTracker_onAdError(ZvmCore*, ScriptObject* self, ScriptObject* ad) {
    TrackerOf(self)->onAdError(AdArgument(ad));
}

void ContentResolverClient_processList(ZvmCore* core, ScriptObject* self, ScriptObject* operations) {
    mediasdk::ContentResolverClient* client = ClientOf(self);
    Toplevel* top = glue(self)->toplevel();
    if (operations == nullptr) top->throwError(kNoSdkObjectError);
    auto* list = new mediasdk::TimelineOperationList();
    list->addRef();
    auto* array = reinterpret_cast<ArrayObject*>(operations);
    ClassClosure* operationClass = playerClass(core, kTimelineOperationClassId);
    bool refused = false;
    const uint32_t length = array->getLength();
    for (uint32_t i = 0; i < length && !refused; ++i) {
        Atom element = array->get(i);
        if (!IsObject(element)) break;
        if (!operationClass->isInstance(element)) continue;
        auto* record =
            static_cast<mediasdk::KSDKObject*>(glue(reinterpret_cast<ScriptObject*>(atomPtr(element)))->sdkObject());
        auto* operation = dynamic_cast<mediasdk::TimelineOperation*>(record);
        if (operation != nullptr && !list->appendElement(operation)) refused = true;
    }
    if (refused) {
        list->release();
        top->throwError(kMemoryError);
    }
    const int32_t code = callWithAdapters(core, [&] { return client->process(list); });
    list->release();
    throwIfFailed(core, code);
}

void ContentResolverClient_notifyCompleted(ZvmCore* core, ScriptObject* self, ScriptObject* opportunity) {
    mediasdk::ContentResolverClient* client = ClientOf(self);
    auto* sdkOpportunity = static_cast<mediasdk::Opportunity*>(sdkObjectOf(opportunity));
    throwIfFailed(core, callWithAdapters(core, [&] { return client->notifyCompleted(sdkOpportunity); }));
}

void ContentResolverClient_notifyFailed(ZvmCore* core, ScriptObject* self, ScriptObject* opportunity,
                                        ScriptObject* notification) {
    mediasdk::ContentResolverClient* client = ClientOf(self);
    auto* sdkOpportunity = static_cast<mediasdk::Opportunity*>(sdkObjectOf(opportunity));
    auto* sdkNotification = static_cast<mediasdk::Notification*>(sdkObjectOf(notification));
    throwIfFailed(core, callWithAdapters(core, [&] { return client->notifyFailed(sdkOpportunity, sdkNotification); }));
}

}  // namespace zvmglue
