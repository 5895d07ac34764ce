// Content resolvers and ad policy selectors in both directions: ShimContentResolver and
// ShimAdPolicySelector forward script calls to the SDK's built-in ones, and the adapters let the
// SDK call resolvers and selectors that script wrote.
#include "zvmglue/mediasdk/ResolverGlue.h"

#include "mediasdk/sdk/AdPolicySelector.h"
#include "mediasdk/sdk/ContentFactory.h"
#include "mediasdk/sdk/KSDK.h"
#include "mediasdk/sdk/MediaPlayerItem.h"
#include "mediasdk/sdk/Timeline.h"
#include "mediasdk/sdk/TimelineItems.h"
#include "vm/core/Toplevel.h"
#include "vm/core/builtins/ArrayObject.h"
#include "vm/core/builtins/VectorObject.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/mediasdk/KSDKGlueObject.h"
#include "zvmglue/mediasdk/ScriptInterfaceAdapter.h"
#include "zvmglue/mediasdk/SdkValueGlue.h"
#include "zvmglueNatives.h"

using namespace zvmglue::ksdk;
using mediasdk::AdPolicyInfo;

namespace {

bool IsObject(Atom atom) { return atomKind(atom) == kObjectType && atomPtr(atom) != nullptr; }

Atom AtomOf(ScriptObject* object) { return reinterpret_cast<ZvmObject*>(object)->toAtom(); }

// A script AdPolicyInfo owns its own copy of the SDK's record: the SDK's may live on its stack
// only for the call, and script may keep the object.
void FreePolicyInfo(void* owned) {
    auto* info = static_cast<AdPolicyInfo*>(owned);
    if (info->adBreakItems != nullptr) info->adBreakItems->release();
    if (info->adItem != nullptr) info->adItem->release();
    delete info;
}

ScriptObject* PolicyInfoObject(ZvmCore* core, const AdPolicyInfo& info) {
    auto* copy = new AdPolicyInfo();
    if (info.adBreakItems != nullptr) {
        copy->adBreakItems = new mediasdk::AdBreakTimelineItemSnapshot(*info.adBreakItems);
        copy->adBreakItems->addRef();
    }
    copy->adItem = info.adItem;
    if (copy->adItem != nullptr) copy->adItem->addRef();
    copy->currentTime = info.currentTime;
    copy->seekToTime = info.seekToTime;
    copy->rate = info.rate;
    copy->mode = info.mode;
    copy->periodIndex = info.periodIndex;
    KSDKGlueObject* object = newGlueInstance(core, zvmglue::kAdPolicyInfoClassId);
    object->attachValue(copy, &FreePolicyInfo);
    return asScript(object);
}

class ScriptContentResolverAdapter final : public mediasdk::KSDKWithUserData<mediasdk::ContentResolver>,
                                           public ScriptInterfaceAdapter {
public:
    enum Method : int32_t { kConfigure = 0, kCanResolve = 1, kResolve = 2 };

    ScriptContentResolverAdapter(PlayerZvmCore* host, ZvmObject* resolver)
        : ScriptInterfaceAdapter(host, resolver, AdapterKind::kContentResolver) {}

    uint32_t addRef() override { return addRefCount(); }
    uint32_t release() override { return releaseCount(); }
    int32_t queryInterface(int32_t id, void** out) override { return answerFull(id, out, id == kIdContentResolver); }

    int32_t configure(mediasdk::MediaPlayerItem* item, mediasdk::ContentResolverClient* client) override {
        if (item == nullptr || client == nullptr) return failMissingArgument();
        // Each wrapper holds its own reference, for as long as script keeps it.
        ScriptObject* itemObject = toScriptObject(host(), zvmglue::kMediaPlayerItemClassId, item);
        KSDKGlueObject* clientObject = newGlueInstance(host(), zvmglue::kContentResolverClientClassId);
        clientObject->attachCountedOnly(client, client);
        Atom argv[3] = {kNullAtom, AtomOf(itemObject), clientObject->toAtom()};
        const int32_t code = call(kConfigure, 2, argv, Answer::kVoid);
        return code == mediasdk::kSDKGenericError ? code : mediasdk::kSDKSuccess;
    }
    bool canResolve(mediasdk::Opportunity* opportunity) override {
        if (opportunity == nullptr) {
            failMissingArgument();
            return false;
        }
        Atom argv[2] = {kNullAtom,
                        AtomOf(toScriptObjectWithProviders(host(), zvmglue::kOpportunityClassId, opportunity))};
        bool answer = false;
        call(kCanResolve, 1, argv, Answer::kBoolean, &answer);
        return answer;
    }
    int32_t resolve(mediasdk::Opportunity* opportunity) override {
        if (opportunity == nullptr) return failMissingArgument();
        Atom argv[2] = {kNullAtom,
                        AtomOf(toScriptObjectWithProviders(host(), zvmglue::kOpportunityClassId, opportunity))};
        const int32_t code = call(kResolve, 1, argv, Answer::kVoid);
        return code == mediasdk::kSDKGenericError ? code : mediasdk::kSDKSuccess;
    }
    // Script resolvers are never asked to clean up.
    int32_t cleanup() override { return mediasdk::kSDKNotImplemented; }
};

class ScriptAdPolicySelectorAdapter final : public mediasdk::KSDKWithUserData<mediasdk::AdPolicySelector>,
                                            public ScriptInterfaceAdapter {
public:
    enum Method : int32_t { kForAdBreak = 0, kBreaksToPlay = 1, kForSeekIntoAd = 2, kWatchedForAdBreak = 3 };

    ScriptAdPolicySelectorAdapter(PlayerZvmCore* host, ZvmObject* selector)
        : ScriptInterfaceAdapter(host, selector, AdapterKind::kAdPolicySelector) {}

    uint32_t addRef() override { return addRefCount(); }
    uint32_t release() override { return releaseCount(); }
    int32_t queryInterface(int32_t id, void** out) override { return answerFull(id, out, id == kIdAdPolicySelector); }

    int32_t selectPolicyForAdBreak(const AdPolicyInfo& info) override { return Policy(kForAdBreak, info); }
    int32_t selectPolicyForSeekIntoAd(const AdPolicyInfo& info) override { return Policy(kForSeekIntoAd, info); }
    int32_t selectWatchedPolicyForAdBreak(const AdPolicyInfo& info) override {
        return Policy(kWatchedForAdBreak, info);
    }

    int32_t selectAdBreaksToPlay(const AdPolicyInfo& info, mediasdk::AdBreakTimelineItemList** out) override {
        PlayerZvmCore* core = host();
        Atom argv[2] = {kNullAtom, AtomOf(PolicyInfoObject(core, info))};
        Atom answer = kUndefinedAtom;
        const int32_t code = call(kBreaksToPlay, 1, argv, Answer::kVoid, nullptr, &answer);
        // The SDK always gets a list, empty unless script answered a Vector of items.
        auto* list = new mediasdk::AdBreakTimelineItemList();
        list->addRef();
        Toplevel* top = target()->toplevel();
        const bool isVector = code == mediasdk::kSDKSuccess &&
                              top->getBuiltinClass(Toplevel::kVectorObjectClassIndex)->isInstance(answer);
        if (isVector) {
            auto* vector = static_cast<VectorBaseObject*>(static_cast<ZvmObject*>(atomPtr(answer)));
            ClassClosure* itemClass = playerClass(core, zvmglue::kAdBreakTimelineItemClassId);
            const uint32_t length = vector->getLength();
            for (uint32_t i = 0; i < length; ++i) {
                Atom element = vector->getElement(i);
                if (!IsObject(element)) break;
                if (!itemClass->isInstance(element)) continue;
                auto* item = static_cast<mediasdk::AdBreakTimelineItem*>(
                    sdkObjectOf(reinterpret_cast<ScriptObject*>(atomPtr(element))));
                if (item != nullptr) (void)list->appendElement(item);
            }
        }
        if (out != nullptr)
            *out = list;
        else
            list->release();
        if (code != mediasdk::kSDKSuccess) return code;
        return isVector ? mediasdk::kSDKSuccess : mediasdk::kSDKNotImplemented;
    }

private:
    int32_t Policy(int32_t method, const AdPolicyInfo& info) {
        Atom argv[2] = {kNullAtom, AtomOf(PolicyInfoObject(host(), info))};
        return call(method, 1, argv, Answer::kInt);
    }
};

mediasdk::ContentResolver* ResolverOf(ScriptObject* self) {
    return static_cast<mediasdk::ContentResolver*>(glue(self)->require());
}

mediasdk::AdPolicySelector* SelectorOf(ScriptObject* self) {
    return static_cast<mediasdk::AdPolicySelector*>(glue(self)->require());
}

mediasdk::KSDK* Root() {
    mediasdk::KSDK* root = nullptr;
    if (mediasdk::KSDK::getInstance(&root) != mediasdk::kSDKSuccess) return nullptr;
    return root;
}

// One of the three policy questions, a null info (or one without record) asked as the default.
template <class Ask>
int32_t AskPolicy(ScriptObject* self, ScriptObject* info, Ask ask) {
    mediasdk::AdPolicySelector* selector = SelectorOf(self);
    if (auto* record = static_cast<AdPolicyInfo*>(sdkObjectOf(info))) return ask(selector, *record);
    // The built-in selector never calls script, so the fallback's destructor is not skipped.
    AdPolicyInfo fallback;
    return ask(selector, fallback);
}

}  // namespace

namespace zvmglue::ksdk {

mediasdk::ContentResolver* newScriptContentResolverAdapter(PlayerZvmCore* host, ZvmObject* resolver) {
    auto* adapter = new ScriptContentResolverAdapter(host, resolver);
    adapter->addRef();
    return adapter;
}

mediasdk::AdPolicySelector* newScriptAdPolicySelectorAdapter(PlayerZvmCore* host, ZvmObject* selector) {
    auto* adapter = new ScriptAdPolicySelectorAdapter(host, selector);
    adapter->addRef();
    return adapter;
}

}  // namespace zvmglue::ksdk

namespace zvmglue {

ScriptObject* KSDK_createContentResolver(ZvmCore* core, ScriptObject* self, int32_t type) {
    auto* root = static_cast<mediasdk::KSDK*>(glue(self)->require());
    mediasdk::ContentResolver* resolver = nullptr;
    int32_t code = root->createContentResolver(type, &resolver);
    return madeObject(core, code, resolver, kShimContentResolverClassId);
}

ScriptObject* KSDK_createAdPolicySelector(ZvmCore* core, ScriptObject* self, int32_t type, ScriptObject* item) {
    auto* root = static_cast<mediasdk::KSDK*>(glue(self)->require());
    mediasdk::AdPolicySelector* selector = nullptr;
    int32_t code =
        root->createAdPolicySelector(type, static_cast<mediasdk::MediaPlayerItem*>(sdkObjectOf(item)), &selector);
    return madeObject(core, code, selector, kShimAdPolicySelectorClassId);
}

void ShimContentResolver_ctor(ZvmCore* core, ScriptObject* self, int32_t type) {
    registerInformationProviders(core);
    mediasdk::KSDK* root = Root();
    if (root == nullptr) return;
    mediasdk::ContentResolver* resolver = nullptr;
    // An unknown type leaves the object without resolver: its natives raise 2004.
    root->createContentResolver(type, &resolver);
    if (resolver == nullptr) return;
    glue(self)->attachCounted(resolver, false);
    resolver->release();
}

void ShimContentResolver_configure(ZvmCore* core, ScriptObject* self, ScriptObject* item, ScriptObject* client) {
    mediasdk::ContentResolver* resolver = ResolverOf(self);
    auto* sdkItem = static_cast<mediasdk::MediaPlayerItem*>(sdkObjectOf(item));
    auto* sdkClient = static_cast<mediasdk::ContentResolverClient*>(sdkObjectOf(client));
    throwIfFailed(core, callWithAdapters(core, [&] { return resolver->configure(sdkItem, sdkClient); }));
}

bool ShimContentResolver_canResolve(ZvmCore* core, ScriptObject* self, ScriptObject* opportunity) {
    mediasdk::ContentResolver* resolver = ResolverOf(self);
    auto* sdkOpportunity = static_cast<mediasdk::Opportunity*>(sdkObjectOf(opportunity));
    bool answer = false;
    callWithAdapters(core, [&] {
        answer = resolver->canResolve(sdkOpportunity);
        return 0;
    });
    return answer;
}

void ShimContentResolver_resolve(ZvmCore* core, ScriptObject* self, ScriptObject* opportunity) {
    mediasdk::ContentResolver* resolver = ResolverOf(self);
    auto* sdkOpportunity = static_cast<mediasdk::Opportunity*>(sdkObjectOf(opportunity));
    throwIfFailed(core, callWithAdapters(core, [&] { return resolver->resolve(sdkOpportunity); }));
}

void ShimContentResolver_cleanup(ZvmCore* core, ScriptObject* self) {
    mediasdk::ContentResolver* resolver = ResolverOf(self);
    throwIfFailed(core, callWithAdapters(core, [&] { return resolver->cleanup(); }));
}

ScriptObject* AdPolicyInfo_breakItems(ZvmCore* core, ScriptObject* self) {
    Toplevel* top = glue(self)->toplevel();
    ArrayObject* result = ArrayClass::newArray(top->getBuiltinClass(Toplevel::kArrayClassIndex), 0);
    auto* info = static_cast<AdPolicyInfo*>(glue(self)->require());
    if (mediasdk::AdBreakTimelineItemList* list = info->adBreakItems) {
        uint32_t slot = 0;
        for (uint32_t i = 0; i < list->count(); ++i)
            if (mediasdk::AdBreakTimelineItem* item = (*list)[i])
                result->set(slot++, wrapCounted(core, kAdBreakTimelineItemClassId, item)->toAtom());
    }
    return asScript(result);
}

ScriptObject* AdPolicyInfo_getAdTimelineItem(ZvmCore* core, ScriptObject* self) {
    auto* info = static_cast<AdPolicyInfo*>(glue(self)->require());
    return toScriptObject(core, kAdTimelineItemClassId, info->adItem);
}

double AdPolicyInfo_getCurrentTime(ZvmCore*, ScriptObject* self) {
    return static_cast<AdPolicyInfo*>(glue(self)->require())->currentTime;
}

double AdPolicyInfo_getSeekToTime(ZvmCore*, ScriptObject* self) {
    return static_cast<AdPolicyInfo*>(glue(self)->require())->seekToTime;
}

double AdPolicyInfo_getRate(ZvmCore*, ScriptObject* self) {
    return static_cast<AdPolicyInfo*>(glue(self)->require())->rate;
}

int32_t AdPolicyInfo_getMode(ZvmCore*, ScriptObject* self) {
    return static_cast<AdPolicyInfo*>(glue(self)->require())->mode;
}

void ShimAdPolicySelector_ctor(ZvmCore* core, ScriptObject* self, int32_t type, ScriptObject* item) {
    registerInformationProviders(core);
    mediasdk::KSDK* root = Root();
    if (root == nullptr) return;
    mediasdk::AdPolicySelector* selector = nullptr;
    root->createAdPolicySelector(type, static_cast<mediasdk::MediaPlayerItem*>(sdkObjectOf(item)), &selector);
    if (selector == nullptr) return;
    glue(self)->attachCounted(selector, false);
    selector->release();
}

int32_t ShimAdPolicySelector_selectPolicyForAdBreak(ZvmCore*, ScriptObject* self, ScriptObject* info) {
    return AskPolicy(self, info,
                     [](mediasdk::AdPolicySelector* s, const AdPolicyInfo& i) { return s->selectPolicyForAdBreak(i); });
}

int32_t ShimAdPolicySelector_selectPolicyForSeekIntoAd(ZvmCore*, ScriptObject* self, ScriptObject* info) {
    return AskPolicy(self, info, [](mediasdk::AdPolicySelector* s, const AdPolicyInfo& i) {
        return s->selectPolicyForSeekIntoAd(i);
    });
}

int32_t ShimAdPolicySelector_selectWatchedPolicyForAdBreak(ZvmCore*, ScriptObject* self, ScriptObject* info) {
    return AskPolicy(self, info, [](mediasdk::AdPolicySelector* s, const AdPolicyInfo& i) {
        return s->selectWatchedPolicyForAdBreak(i);
    });
}

ScriptObject* ShimAdPolicySelector_breaksToPlay(ZvmCore* core, ScriptObject* self, ScriptObject* info) {
    mediasdk::AdPolicySelector* selector = SelectorOf(self);
    Toplevel* top = glue(self)->toplevel();
    auto* record = static_cast<AdPolicyInfo*>(sdkObjectOf(info));
    // Unlike the policy questions, this one has no default info.
    if (record == nullptr) top->throwError(kNoSdkObjectError);
    mediasdk::AdBreakTimelineItemList* list = nullptr;
    const int32_t code = selector->selectAdBreaksToPlay(*record, &list);
    if (code != mediasdk::kSDKSuccess && code != mediasdk::kSDKDataNotAvailable) {
        if (list != nullptr) list->release();
        throwNoSdkObjectWithCode(core, self, code);
    }
    ArrayObject* result = ArrayClass::newArray(top->getBuiltinClass(Toplevel::kArrayClassIndex), 0);
    if (list != nullptr) {
        uint32_t slot = 0;
        for (uint32_t i = 0; i < list->count(); ++i)
            if (mediasdk::AdBreakTimelineItem* item = (*list)[i])
                result->set(slot++, wrapCounted(core, kAdBreakTimelineItemClassId, item)->toAtom());
        // The selector handed one reference for us: given back once each item has its wrapper.
        list->release();
    }
    return asScript(result);
}

}  // namespace zvmglue
