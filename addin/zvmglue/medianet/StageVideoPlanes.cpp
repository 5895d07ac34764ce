// The stage's stage-video planes: one StageVideo for each plane the view has, and the
// availability event a "stageVideoAvailability" listener asks for.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "core/CoreGlobals.h"
#include "core/CorePlayer.h"
#include "core/View.h"
#include "core/sobject/DisplayList.h"
#include "core/splay/ScriptPlayer.h"
#include "profiles/StageProfile.h"
#include "vm/core/Exception.h"
#include "vm/core/String.h"
#include "zvmglue/display/StageGlue.h"
#include "zvmglue/events/ScriptEvents.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/host/ScriptHostHooks.h"
#include "zvmglue/medianet/StageVideoGlue.h"
#include "zvmglueNatives.h"

namespace {

// Content from these versions on sees why the planes are unavailable, and the driver.
constexpr int32_t kReasonVersion = 20;
constexpr int32_t kDriverVersion = 26;

const char* const kReasonNames[] = {"noError", "wModeIncompatible", "userDisabled", "oldDriver"};

const char* ReasonName(int32_t reason) {
    return reason >= 0 && reason < static_cast<int32_t>(std::size(kReasonNames)) ? kReasonNames[reason] : "unavailable";
}

bool HardwarePlanesDisabled() {
    CoreGlobals* globals = CoreGlobals::Instance();
    return globals != nullptr && globals->settings().disableHwVideoPlanes;
}

}  // namespace

View* StageObject::StageView() const { return m_displayList != nullptr ? m_displayList->GetView() : nullptr; }

int32_t StageObject::StageVideoCount() const {
    View* view = StageView();
    return view != nullptr ? view->GetStageVideoCount() : 0;
}

StageVideoObject* StageObject::StageVideoAt(int32_t plane) {
    if (plane < 0 || plane >= StageVideoCount()) return nullptr;
    while (m_stageVideos.length() <= static_cast<uint32_t>(plane)) {
        ClassClosure* cls = host()->GetPlayerClass(zvmglue::kStageVideoClassId);
        if (cls == nullptr) return nullptr;
        Atom argv[1] = {cls->toAtom()};
        StageVideoObject* video =
            StageVideoObject::FromObject(static_cast<ZvmObject*>(atomPtr(cls->construct(0, argv))));
        if (video == nullptr) return nullptr;
        video->SetPlane(static_cast<int32_t>(m_stageVideos.length()));
        m_stageVideos.add(video);
    }
    return m_stageVideos.get(static_cast<uint32_t>(plane));
}

void StageObject::ReleaseStageVideos() {
    // A listener may read the planes again while it hears the release: the list is taken first.
    const uint32_t count = m_stageVideos.length();
    std::vector<StageVideoObject*> released;
    released.reserve(count);
    for (uint32_t i = 0; i < count; ++i) released.push_back(m_stageVideos.get(i));
    m_stageVideos.clear();
    for (StageVideoObject* video : released)
        if (video != nullptr) video->Release();
}

void StageObject::ListenerAdded(String* type) {
    if (type == core()->internConstantString("stageVideoAvailability")) m_stageVideoEventPending = true;
}

int32_t StageObject::GetStageVideoUnavailableReason(View* view, bool available) {
    if (available) return kStageVideoNoError;
    if (view == nullptr || !view->HasStageVideoHost()) return kStageVideoUserDisabled;
    // The player records no reason of its own.
    return kStageVideoWModeIncompatible;
}

std::string StageObject::GetStageVideoDriverInfo(View* view, bool available) {
    if (!available || view == nullptr) return "unknown";
    if (HardwarePlanesDisabled() || !view->StageVideoHardware()) return "software";
    std::string description = view->StageVideoDriverDescription();
    return description.empty() ? "hardware" : description;
}

void StageObject::FlushStageVideoAvailability() {
    if (!m_stageVideoEventPending) return;
    m_stageVideoEventPending = false;
    View* view = StageView();
    const bool available = StageVideoCount() > 0;
    DispatchStageVideoAvailability(available, GetStageVideoUnavailableReason(view, available),
                                   GetStageVideoDriverInfo(view, available));
}

void StageObject::DispatchStageVideoAvailability(bool available, int32_t reason, const std::string& driver) {
    PlayerZvmCore* vmHost = host();
    if (!CanDispatchEvents(vmHost)) return;
    CorePlayer* player = vmHost->player();
    ScriptPlayer* root = player != nullptr ? player->RootMovie() : nullptr;
    const int32_t version = root != nullptr ? root->GetDwzVersion() : 0;
    Atom args[6] = {vmHost->internConstantString("stageVideoAvailability")->toAtom(),
                    kFalseAtom,
                    kFalseAtom,
                    vmHost->internConstantString(available ? "available" : "unavailable")->toAtom(),
                    version >= kReasonVersion ? vmHost->internConstantString(ReasonName(reason))->toAtom() : kNullAtom,
                    version >= kDriverVersion ? vmHost->newStringLatin1(driver.c_str())->toAtom() : kNullAtom};
    PlayerZvmCore::Guarded(
        vmHost, [&] { DispatchScriptEvent(vmHost, this, zvmglue::kStageVideoAvailabilityEventClassId, 6, args); },
        [&](Exception* exception) { vmHost->ReportUncaughtError(exception, vmHost->toplevel()); });
}

namespace {

int32_t LaidOutPlanes(CorePlayer* player, ViewStageVideoPlane* out, int32_t max) {
    auto* host = player != nullptr ? dynamic_cast<PlayerZvmCore*>(player->frameHooks) : nullptr;
    StageObject* stage = host != nullptr ? host->GetStage() : nullptr;
    return stage != nullptr ? stage->StageVideoPlanes(out, max) : 0;
}

}  // namespace

int32_t StageObject::StageVideoPlanes(ViewStageVideoPlane* out, int32_t max) const {
    int32_t count = 0;
    for (uint32_t i = 0; i < m_stageVideos.length() && count < max; ++i) {
        const StageVideoObject* video = m_stageVideos.get(i);
        if (video == nullptr) continue;
        ViewStageVideoPlane& plane = out[count++];
        const StageVideoPlacement& placed = video->placement();
        std::copy(std::begin(placed.viewport), std::end(placed.viewport), plane.viewport);
        plane.plane = video->plane();
        plane.enabled = video->shown();
        plane.depth = placed.depth;
        plane.surface = video->shown() ? video->surface() : nullptr;
    }
    return count;
}

void InstallStageVideoHooks() { View::s_stageVideo.planes = &LaidOutPlanes; }

namespace zvmglue {

int32_t Stage_stageVideoCount(ZvmCore*, ScriptObject* self) {
    StageObject* stage = reinterpret_cast<StageObject*>(self);
    return stage->Profile()->GetStageVideoCount(stage);
}

ScriptObject* Stage_stageVideoAt(ZvmCore*, ScriptObject* self, int32_t plane) {
    return reinterpret_cast<ScriptObject*>(reinterpret_cast<StageObject*>(self)->StageVideoAt(plane));
}

}  // namespace zvmglue
