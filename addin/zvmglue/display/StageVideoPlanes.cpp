// The stage's stage-video planes: one StageVideo for each plane the view has, and the
// availability event a "stageVideoAvailability" listener asks for.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "core/CorePlayer/CorePlayer.h"
#include "core/PlayerHost/CoreGlobals.h"
#include "core/PlayerHost/View.h"
#include "core/sobject/DisplayList.h"
#include "core/splay/ScriptPlayer.h"
#include "core/videocodec/StageVideoSurface.h"
#include "vm/core/Exception.h"
#include "vm/core/String.h"
#include "vm/memory/GCRoot.h"
#include "zvmglue/display/StageGlue.h"
#include "zvmglue/events/ScriptEvents.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/host/ScriptHostHooks.h"
#include "zvmglue/medianet/StageVideoGlue.h"
#include "zvmglue/profiles/StageProfile.h"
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
    if (view == nullptr) return 0;
    const int32_t count = view->GetStageVideoCount();
    // A movie that asks for planes its version gives none of hears why, once.
    if (const int32_t needed = count == 0 ? view->StageVideoVersionNeeded() : 0;
        needed > 0 && !m_toldStageVideoVersion) {
        m_toldStageVideoVersion = true;
        const int32_t version = m_displayList != nullptr && m_displayList->GetCorePlayer() != nullptr
                                    ? m_displayList->GetCorePlayer()->GetCurrentDwzVersion()
                                    : 0;
        char line[160];
        std::snprintf(line, sizeof line,
                      "Warning: stage.stageVideos is empty: a movie of version %d has no StageVideo planes here; "
                      "version %d or later has them",
                      version, needed);
        host()->WriteLine(line);
    }
    return count;
}

StageVideoObject* StageObject::StageVideoAt(int32_t plane) {
    View* view = StageView();
    if (view == nullptr || plane < 0) return nullptr;
    const View::StageVideoListUse use(view, this);
    view->SyncStageVideoList();
    return view->GetStageVideoAt(plane);
}

StageVideoObject* StageObject::CreateStageVideo(int32_t plane) {
    ClassClosure* cls = host()->GetPlayerClass(zvmglue::kStageVideoClassId);
    if (cls == nullptr) return nullptr;
    Atom argv[1] = {cls->toAtom()};
    StageVideoObject* video = StageVideoObject::FromObject(static_cast<ZvmObject*>(atomPtr(cls->construct(0, argv))));
    if (video == nullptr) return nullptr;
    video->SetPlane(plane);
    m_stageVideos.add(video);
    return video;
}

void StageObject::ReleaseStageVideos() {
    // The view takes each node off its plane first, then has the list destroyed here.
    if (View* view = StageView()) {
        const View::StageVideoListUse use(view, this);
        view->DestroyStageVideos();
        if (m_stageVideos.length() == 0) return;
    }
    DestroyStageVideoList();
}

void StageObject::DestroyStageVideoList() {
    // A listener may read the planes again while it hears the release: the list is taken first.
    // Each plane is held meanwhile: the list's reference may be the last one (no script variable
    // holds a plane script never asked for). The count keeps the reap off it, and the root keeps a
    // collection that a listener's script runs from sweeping the planes not released yet.
    const uint32_t count = m_stageVideos.length();
    std::vector<StageVideoObject*> released;
    released.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        StageVideoObject* video = m_stageVideos.get(i);
        if (video != nullptr) video->incrementRef();
        released.push_back(video);
    }
    const zvm::GCRoot root(core()->gc(), released.data(), released.size() * sizeof(StageVideoObject*));
    m_stageVideos.clear();
    for (StageVideoObject* video : released) {
        if (video == nullptr) continue;
        video->Release();
        video->decrementRef();
    }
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
    RaiseStageVideoAvailability();
}

void StageObject::RaiseStageVideoAvailability() {
    View* view = StageView();
    // The view's own count: the note on a movie's version is for a movie that asks for planes.
    const bool available = view != nullptr && view->GetStageVideoCount() > 0;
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

StageObject* StageOfPlayer(CorePlayer* player) {
    auto* host = player != nullptr ? dynamic_cast<PlayerZvmCore*>(player->frameHooks) : nullptr;
    return host != nullptr ? host->GetStage() : nullptr;
}

void DescribeStageVideo(StageVideoObject* video, ViewStageVideoPlane* out) {
    const StageVideoPlacement& placed = video->placement();
    std::copy(std::begin(placed.viewport), std::end(placed.viewport), out->viewport);
    std::copy(std::begin(placed.pan), std::end(placed.pan), out->pan);
    std::copy(std::begin(placed.zoom), std::end(placed.zoom), out->zoom);
    out->plane = video->plane();
    out->enabled = video->shown();
    out->depth = placed.depth;
    out->surface = video->surface();
    out->node = video;
}

}  // namespace

int32_t StageObject::StageVideoListLength() const { return static_cast<int32_t>(m_stageVideos.length()); }

StageVideoObject* StageObject::StageVideoListAt(int32_t index) const {
    return index >= 0 && static_cast<uint32_t>(index) < m_stageVideos.length()
               ? m_stageVideos.get(static_cast<uint32_t>(index))
               : nullptr;
}

void InstallStageVideoHooks() {
    ViewStageVideoHooks& hooks = View::s_stageVideo;
    hooks.stageOf = &StageOfPlayer;
    hooks.length = [](StageObject* stage) { return stage->StageVideoListLength(); };
    hooks.at = [](StageObject* stage, int32_t index) { return stage->StageVideoListAt(index); };
    hooks.dispatchAvailability = [](StageObject* stage) { stage->RaiseStageVideoAvailability(); };
    hooks.create = [](StageObject* stage, int32_t plane) { return stage->CreateStageVideo(plane); };
    hooks.destroyAll = [](StageObject* stage) { stage->DestroyStageVideoList(); };
    hooks.describe = &DescribeStageVideo;
    hooks.placeChain = [](StageVideoSurface* chain, const int32_t windowRect[4], const double pan[2],
                          const double zoom[2], int32_t z) { chain->PlaceInWindow(windowRect, pan, zoom, z); };
    hooks.layoutStream = [](StageVideoObject* node, const int32_t windowRect[4]) {
        node->UpdateStreamLayout(windowRect);
    };
}

namespace zvmglue {

void Stage_checkListAccess(ZvmCore*, ScriptObject* self) { reinterpret_cast<StageObject*>(self)->CheckRootAccess(); }

int32_t Stage_stageVideoCount(ZvmCore*, ScriptObject* self) {
    StageObject* stage = reinterpret_cast<StageObject*>(self);
    return stage->Profile()->ShowsStageVideo() ? stage->StageVideoCount() : 0;
}

ScriptObject* Stage_stageVideoAt(ZvmCore*, ScriptObject* self, int32_t plane) {
    return reinterpret_cast<ScriptObject*>(reinterpret_cast<StageObject*>(self)->StageVideoAt(plane));
}

}  // namespace zvmglue
