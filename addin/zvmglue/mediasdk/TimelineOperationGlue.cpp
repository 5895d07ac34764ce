// DeleteRangeTimelineOperation over the SDK's operation, and ReplaceTimeRange, a time range with
// the length of what replaces it.
#include <cstddef>
#include <type_traits>

#include "mediasdk/adsignal/OpportunityGenerator.h"
#include "mediasdk/sdk/AdObjects.h"
#include "mediasdk/sdk/KSDK.h"
#include "mediasdk/sdk/ReservationSchedule.h"
#include "zvmglue/mediasdk/KSDKGlueObject.h"
#include "zvmglue/mediasdk/SdkValueGlue.h"
#include "zvmglueNatives.h"

using namespace zvmglue::ksdk;
using mediasdk::Placement;

// The range natives read begin and end of either record; a ReplaceTimeRange keeps them where a
// TimeRange has them.
static_assert(std::is_standard_layout_v<mediasdk::ReplaceTimeRange> && std::is_standard_layout_v<mediasdk::TimeRange>);
static_assert(offsetof(mediasdk::ReplaceTimeRange, begin) == offsetof(mediasdk::TimeRange, begin) &&
              offsetof(mediasdk::ReplaceTimeRange, end) == offsetof(mediasdk::TimeRange, end));
static_assert(sizeof(mediasdk::ReplaceTimeRange) >= sizeof(mediasdk::TimeRange));

namespace {

// The operation's face of the interface, or null when it has none.
template <class T>
T* FaceOf(ScriptObject* self, int32_t interfaceId) {
    auto* object = static_cast<mediasdk::KSDKObject*>(glue(self)->require());
    void* face = nullptr;
    if (object->queryInterface(interfaceId, &face) != mediasdk::kSDKSuccess || face == nullptr) return nullptr;
    return dynamic_cast<T*>(static_cast<mediasdk::KSDKObject*>(face));
}

mediasdk::TimelineOperation* OperationOf(ScriptObject* self) {
    return FaceOf<mediasdk::TimelineOperation>(self, mediasdk::kIdDeleteRangeTimelineOperation);
}

mediasdk::AdBreakPlacement* BreakPlacementOf(ScriptObject* self) {
    return FaceOf<mediasdk::AdBreakPlacement>(self, mediasdk::kIdAdBreakPlacement);
}

// The operation's placement as a new Placement; a time not known reads as the default.
ScriptObject* PlacementObject(ZvmCore* core, const mediasdk::TimelineOperation& operation) {
    Placement placement;
    throwIfFailed(core, operation.getPlacement(&placement));
    return newValueObject(core, zvmglue::kPlacementClassId,
                          Placement(placement.type, placement.time, placement.duration, placement.mode));
}

Placement PlacementArgument(ScriptObject* placement) {
    auto* record = static_cast<Placement*>(sdkObjectOf(placement));
    return record != nullptr ? Placement(record->type, record->time, record->duration, record->mode) : Placement();
}

}  // namespace

namespace zvmglue {

void DeleteRangeTimelineOperation_ctor(ZvmCore* core, ScriptObject* self, ScriptObject* placement) {
    registerInformationProviders(core);
    mediasdk::KSDK* root = nullptr;
    if (mediasdk::KSDK::getInstance(&root) != mediasdk::kSDKSuccess || root == nullptr) return;
    mediasdk::DeleteRangeTimelineOperation* operation = nullptr;
    root->createDeleteRangeTimelineOperation(PlacementArgument(placement), &operation);
    if (operation == nullptr) return;
    // Made by script: the operation does not name this object.
    glue(self)->attachCounted(operation, false);
    operation->release();
}

bool DeleteRangeTimelineOperation_getIsValid(ZvmCore*, ScriptObject* self) {
    mediasdk::TimelineOperation* operation = OperationOf(self);
    if (operation == nullptr) return false;
    operation->addRef();
    Placement placement;
    operation->getPlacement(&placement);
    operation->release();
    return placement.time != -1.0;
}

ScriptObject* DeleteRangeTimelineOperation_getPlacement(ZvmCore* core, ScriptObject* self) {
    mediasdk::TimelineOperation* operation = OperationOf(self);
    return operation != nullptr ? PlacementObject(core, *operation) : nullptr;
}

void DeleteRangeTimelineOperation_setPlacement(ZvmCore*, ScriptObject* self, ScriptObject* value) {
    mediasdk::TimelineOperation* operation = OperationOf(self);
    if (operation == nullptr) return;
    operation->setPlacement(PlacementArgument(value));
}

ScriptObject* KSDK_createDeleteRangeTimelineOperation(ZvmCore* core, ScriptObject* self, ScriptObject* placement) {
    auto* root = static_cast<mediasdk::KSDK*>(glue(self)->require());
    mediasdk::DeleteRangeTimelineOperation* operation = nullptr;
    int32_t code = root->createDeleteRangeTimelineOperation(PlacementArgument(placement), &operation);
    return madeObject(core, code, operation, kDeleteRangeTimelineOperationClassId);
}

// AdBreakPlacement.

void AdBreakPlacement_ctor(ZvmCore* core, ScriptObject* self, ScriptObject* adBreak, ScriptObject* placement) {
    registerInformationProviders(core);
    mediasdk::KSDK* root = nullptr;
    if (mediasdk::KSDK::getInstance(&root) != mediasdk::kSDKSuccess || root == nullptr) return;
    mediasdk::AdBreakPlacement* made = nullptr;
    root->createAdBreakPlacement(static_cast<mediasdk::AdBreak*>(sdkObjectOf(adBreak)), PlacementArgument(placement),
                                 &made);
    if (made == nullptr) return;
    glue(self)->attachCounted(made, true);
    made->release();
}

ScriptObject* KSDK_createAdBreakPlacement(ZvmCore* core, ScriptObject* self, ScriptObject* adBreak,
                                          ScriptObject* placement) {
    auto* root = static_cast<mediasdk::KSDK*>(glue(self)->require());
    mediasdk::AdBreakPlacement* made = nullptr;
    int32_t code = root->createAdBreakPlacement(static_cast<mediasdk::AdBreak*>(sdkObjectOf(adBreak)),
                                                PlacementArgument(placement), &made);
    return madeObject(core, code, made, kAdBreakPlacementClassId);
}

void AdBreakPlacement_setInvalid(ZvmCore*, ScriptObject* self) {
    if (mediasdk::AdBreakPlacement* placed = BreakPlacementOf(self)) placed->setInvalid();
}

ScriptObject* AdBreakPlacement_getAdBreak(ZvmCore* core, ScriptObject* self) {
    mediasdk::AdBreakPlacement* placed = BreakPlacementOf(self);
    return placed != nullptr ? toScriptObjectWithProviders(core, kAdBreakClassId, placed->adBreak()) : nullptr;
}

bool AdBreakPlacement_getIsValid(ZvmCore*, ScriptObject* self) {
    mediasdk::AdBreakPlacement* placed = BreakPlacementOf(self);
    return placed != nullptr && placed->adBreak() != nullptr;
}

ScriptObject* AdBreakPlacement_getPlacement(ZvmCore* core, ScriptObject* self) {
    mediasdk::AdBreakPlacement* placed = BreakPlacementOf(self);
    return placed != nullptr ? PlacementObject(core, *placed) : nullptr;
}

void AdBreakPlacement_setPlacement(ZvmCore*, ScriptObject* self, ScriptObject* value) {
    if (mediasdk::AdBreakPlacement* placed = BreakPlacementOf(self)) placed->setPlacement(PlacementArgument(value));
}

double AdBreakPlacement_getTime(ZvmCore*, ScriptObject* self) {
    mediasdk::AdBreakPlacement* placed = BreakPlacementOf(self);
    return placed != nullptr ? placed->getTime() : 0.0;
}

double AdBreakPlacement_getDuration(ZvmCore*, ScriptObject* self) {
    mediasdk::AdBreakPlacement* placed = BreakPlacementOf(self);
    return placed != nullptr ? placed->getDuration() : 0.0;
}

void ReplaceTimeRange_replaceCtor(ZvmCore*, ScriptObject* self, double begin, double duration, double replaceDuration) {
    // Takes the place of the plain range the TimeRange constructor made.
    ownRecord(glue(self), new mediasdk::ReplaceTimeRange{begin, begin + duration, replaceDuration});
}

double ReplaceTimeRange_getReplaceDuration(ZvmCore*, ScriptObject* self) {
    return static_cast<mediasdk::ReplaceTimeRange*>(glue(self)->require())->replaceDuration;
}

}  // namespace zvmglue
