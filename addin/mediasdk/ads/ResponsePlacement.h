#pragma once

#include <cstdint>

#include "mediasdk/ads/ZandrelAd.h"
#include "mediasdk/ads/ZandrelResponseHead.h"

namespace mediasdk {

// One `ref` of a slot's group: the ad it names, the creatives of the named group and the
// creatives chosen from them for the slot's kind.
class ZandrelAdRef final : public KSDKCounted<KSDKCountedIdentityObject> {
public:
    explicit ZandrelAdRef(int32_t nonlinear);
    ~ZandrelAdRef() override;

    int32_t queryInterface(int32_t id, void** out) override {
        if (id == kIdCountedObject) return answerQuery(out, true, static_cast<KSDKCountedObject*>(this));
        return answerQuery(out, id == kIdZandrelAdRef, static_cast<KSDKObject*>(this));
    }
    int32_t interfaceId() const override { return kIdZandrelAdRef; }

    // The selected creative (the last of the slot's kind) and the on-page companions.
    void selectCreatives();

    int32_t nonlinear;
    ZandrelAd* ad = nullptr;
    kernel::UTF8String groupName;
    CreativeListSnapshot* creatives = nullptr;
    ZandrelCreative* selected = nullptr;
    CreativeList* companions;
};

// One `par` of a slot: a group of ad references with its priority.
class ZandrelSlotPar final : public KSDKCounted<KSDKCountedIdentityObject> {
public:
    explicit ZandrelSlotPar(int32_t nonlinear);
    ~ZandrelSlotPar() override;

    int32_t queryInterface(int32_t id, void** out) override {
        if (id == kIdCountedObject) return answerQuery(out, true, static_cast<KSDKCountedObject*>(this));
        return answerQuery(out, id == kIdZandrelSlotPar, static_cast<KSDKObject*>(this));
    }
    int32_t interfaceId() const override { return kIdZandrelSlotPar; }

    int32_t nonlinear;
    int32_t priority = 0;
    adxml::StringMap* setValues = nullptr;
    KSDKObjectList<ZandrelAdRef>* refs;
    int32_t wrapperDepth = 0;
    int32_t wrapperIndex = 0;
};

// One `seq` of the response body: an ad slot with its durations and groups.
class ResponsePlacement final : public ZandrelAdElement {
public:
    enum PlacementType : int32_t { kPre = 0, kMid = 1, kPost = 2, kOther = 3 };

    ResponsePlacement(int32_t nonlinear, int32_t placementType);
    ~ResponsePlacement() override;

    bool answersId(int32_t id) const override { return id == kIdZandrelSlot || ZandrelAdElement::answersId(id); }
    int32_t interfaceId() const override { return kIdZandrelSlot; }
    void setHead(ZandrelResponseHead* head) { assignCounted(&m_head, head); }
    ZandrelResponseHead* head() const { return m_head; }

    int32_t nonlinear;
    int32_t placementType;
    double duration = 0;
    double maxDuration = 0;
    int32_t count = 0;
    double creativeMaxDuration = 0;
    double creativeMinDuration = 0;
    adxml::StringMap* setValues;
    kernel::UTF8String submission;
    KSDKObjectList<ZandrelSlotPar>* pars;

private:
    ZandrelResponseHead* m_head = nullptr;
};

}  // namespace mediasdk
