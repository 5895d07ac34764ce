// The player with its stage: construction and the stage's release.
#include "core/CorePlayer/CorePlayer.h"
#include "core/CorePlayer/PlayerEntryGuard.h"
#include "core/CorePlayer/PlayerFrameHooks.h"
#include "core/IntervalMgr.h"
#include "core/PlayerHost/CoreGlobals.h"
#include "core/PlayerHost/View.h"
#include "core/RuntimeLog.h"
#include "core/Security/SecurityContextTable.h"
#include "core/player/PlayerHooks.h"
#include "core/player/PlayerSound.h"
#include "core/sobject/DisplayList.h"
#include "core/splay/ScriptPlayer.h"
#include "core/splay/TimelineSound.h"
#include "platform/PlayerTrace.h"
#include "vm/memory/GCHeap.h"

class CorePlayer::MemoryStatusForwarder : public zvm::OOMCallback {
public:
    explicit MemoryStatusForwarder(CorePlayer* player) : m_player(player) {}
    void memoryStatusChange(zvm::MemoryStatus, zvm::MemoryStatus to) override {
        m_player->MemoryStatusChanged(static_cast<int32_t>(to));
    }

private:
    CorePlayer* m_player;
};

namespace {

// The stage's part of the shutdown: the movies' loads, the policy files, the movies, then the
// heap's memory-status callback; with the flag also the display list. Again is harmless.
void ReleaseStage(CorePlayer* player, bool withDisplayList) {
    player->ReleaseMovieLoads();
    player->ReleasePolicyFiles();
    // The movies' timelines place into the display list: the movies go first, levels before the
    // root movie whose display root holds their objects.
    player->UnloadAllLevels(true);
    player->SecurityContexts().ForgetMovie(player->rootMovie);
    delete player->rootMovie;
    player->rootMovie = nullptr;
    player->ReleaseRetiredMovieData();
    player->ReleaseMemoryStatus();
    if (!withDisplayList) return;
    delete player->displayList;
    player->displayList = nullptr;
}

}  // namespace

CorePlayer::CorePlayer(CoreGlobals* globals, zvm::GC* gc, CorePlayer* ownerPlayer)
    : m_releaseStage(&ReleaseStage), m_globals(globals), m_gc(gc),
      m_ownerPlayer(ownerPlayer != nullptr ? ownerPlayer : this) {
    if (m_globals != nullptr) m_globals->RegisterPlayer(this);
    displayList = new DisplayList(this);
    PlayerTrace("Core Player constructor, this = %p\n", static_cast<void*>(this));
    PlayerEntryGuard::Run(this, [this] {
        if (zvm::GCHeap* heap = zvm::GCHeap::instance()) {
            m_memoryStatus = new MemoryStatusForwarder(this);
            heap->addOOMCallback(m_memoryStatus);
        }
        lastPowerCheckTime = GetTime();
        actionDepthLimit = m_ownerPlayer == this ? kTopLevelActionDepthLimit : kNestedActionDepthLimit;
        rootMovie = new ScriptPlayer(this);
        rootMovie->SetDisplayList(displayList, true);
    });
}

double CorePlayer::RootFrameInterval() const { return rootMovie != nullptr ? rootMovie->FrameIntervalMs() : 0; }

void InstallStageHooks() {
    // Core's version query reads the root movie through it.
    CorePlayer::s_hooks.rootMovieVersion = [](const ScriptPlayer* movie) { return movie->GetDwzVersion(); };
    // The timelines play their movies' sounds as this player's.
    TimelineSoundHooks::player = [](CorePlayer* player) -> SoundMixPlayer* { return player->GetPlayerSound(); };
}

void CorePlayer::ResetPlayer(bool clearSecurity) {
    const bool wasResetting = resettingFlag;
    resettingFlag = true;
    frameHoldCount = 0;
    // The view stops what the old content's focus had it doing: its text input ends and a soft
    // keyboard raised for it goes down (the old content hears nothing of it).
    if (displayList != nullptr && displayList->textFocusObject != nullptr) displayList->SetTextFocus(nullptr, false);
    if (softKeyboardRequested) {
        softKeyboardRequested = false;
        if (GetView() != nullptr) GetView()->SetSoftKeyboard(false);
    }
    // What the old content left running ends while its movies are still there to be named, and
    // before anything of the new content may run: no timer, status or message of the old
    // content reaches the new one, and what it wrote to its shared objects is on disk.
    CancelPrintJob();
    if (intervals != nullptr) intervals->CancelAll();
    // Not once the heap has failed: what is left is written when the player goes.
    if (zvm::GCHeap* heap = zvm::GCHeap::instance(); heap == nullptr || heap->status() != zvm::MemoryStatus::Abort)
        FlushSharedObjectsForReset();
    CloseNetConnections();
    CloseLocalConnections();
    UnloadSoundLevels();
    StopFramePacing();
    // The old content's sounds end with it, in whatever started them (a mixer nobody used is
    // not made for it).
    if (m_sound != nullptr) m_sound->StopSounds();
    CancelMovieLoads();
    // The root clip stays for the next movie: it starts unturned and unscaled.
    if (!tornDown && !m_abortStatus && rootMovie != nullptr && rootMovie->RootObject() != nullptr) {
        SetDisplayProperty(rootMovie->RootObject(), kRotationProperty, 0);
        SetDisplayProperty(rootMovie->RootObject(), kXScaleProperty, 100);
        SetDisplayProperty(rootMovie->RootObject(), kYScaleProperty, 100);
    }
    if (frameHooks != nullptr) frameHooks->OnContentReset();
    ForgetContentObjects();
    resettingDisplayLists = true;
    UnloadAllLevels();
    ReleaseRootMovies();
    resettingDisplayLists = false;
    // The next content starts without the old grants and sandbox choices.
    if (clearSecurity && m_securityContexts != nullptr) m_securityContexts->Clear();
    timelineStarted = false;
    if (!tornDown && !m_abortStatus && rootMovie != nullptr) {
        if (displayList != nullptr) ResizeView(displayList, DisplayList::kRedrawLater);
        // The fresh root movie is a level like the others: it gets the legacy $version.
        LevelReady(rootMovie);
    }
    resettingFlag = wasResetting;
}

void CorePlayer::ForgetContentObjects() {
    mouseOverObject = mousePressedObject = lastClickTarget = nullptr;
    rightPressedObject = middlePressedObject = nullptr;
    trackedButton = nullptr;
    buttonPressActive = false;
    legacyOverObject = legacyPressedObject = nullptr;
    legacyPressInside = legacyPressHeld = false;
    focusTarget = savedFocus = nullptr;
    focusSaved = false;
    dragObject = nullptr;
    dragActive = dragListless = false;
    dropTargetTexts.clear();
    dropTargetObjects.clear();
    for (TouchPointState& touch : touchPoints) touch.dragObject = nullptr, touch.dragActive = false;
    cursorObject = nullptr;
}

void CorePlayer::StopFramePacing() {
    if (frameTimerStarted) {
        StopFrameTimer(RootFrameInterval());
        frameTimerStarted = false;
        if ((LogCategoryMask() & (1u << kLogPlayerStats)) != 0) OnStatisticsRequest(kStatisticsLine);
        if (CanHoldDisplaySleepAssertion()) AllowDisplaySleep();
    }
    ClearStatistics();
}

void CorePlayer::ClearStatistics() {
    statsStartTime = 0;
    frameEndTime = 0;
    framesRun = 0;
    framesSkipped = 0;
    peakHeapBytes = 0;
    lastHeapSampleTime = 0;
    lastStatsLogTime = 0;
    renderTimeTotal = 0;
    frameTimeTotal = 0;
}

void CorePlayer::ReleaseRootMovies() {
    if (rootMovie == nullptr) return;
    if (m_securityContexts != nullptr) m_securityContexts->ForgetMovie(rootMovie);
    delete rootMovie;
    rootMovie = nullptr;
    if (tornDown || m_abortStatus) return;
    rootMovie = new ScriptPlayer(this);
    if (displayList != nullptr) rootMovie->SetDisplayList(displayList, true, true);
    // Its engine takes its blocks before any arrive: the first frame's would be lost.
    MovieCreated(rootMovie);
    if (frameHooks != nullptr) frameHooks->OnRootMovieCreated(rootMovie);
}

void CorePlayer::ReleaseMemoryStatus() {
    if (m_memoryStatus == nullptr) return;
    if (zvm::GCHeap* heap = zvm::GCHeap::instance()) heap->removeOOMCallback(m_memoryStatus);
    delete m_memoryStatus;
    m_memoryStatus = nullptr;
}

void CorePlayer::SetRenderMode(int32_t mode) {
    if (mode == m_renderMode) return;
    m_renderMode = mode;
    DisplayList* display = displayList;
    View* view = display != nullptr ? display->GetView() : nullptr;
    if (view == nullptr || view->GetRenderMode() == mode) return;
    view->SetRenderMode(mode);
    // Surfaces take the mode's formats as they are laid out again.
    display->InvalidateStage();
}
