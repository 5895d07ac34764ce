#include "platformplayer/offline/MacOfflineRecorder.h"

#include <time.h>

#include "core/CorePlayer/CorePlayer.h"
#include "core/PlayerHost/Canvas.h"
#include "core/PlayerHost/CoreGlobals.h"
#include "core/PlayerHost/GPUCompositor.h"
#include "core/PlayerHost/View.h"
#include "core/sndmix/CoreSoundMix.h"

namespace {

MacOfflineRecorder* g_recorder = nullptr;
uint64_t g_generation = 0;

// The process's mixer, made now when make is set (the recorder may come before the first sound).
CoreSoundMix* MixOf(CorePlayer* player, bool make) {
    CoreGlobals* globals = player != nullptr ? player->globals() : nullptr;
    if (globals == nullptr) return nullptr;
    return make ? globals->GetSoundMix() : globals->ExistingSoundMix();
}

void OnFrameDrawn(CorePlayer* player) {
    if (g_recorder != nullptr && g_recorder->player() == player) g_recorder->CaptureVideoFrame();
}

void OnIdle(CorePlayer* player) {
    if (g_recorder != nullptr && g_recorder->player() == player) g_recorder->ReportState();
}

}  // namespace

MacOfflineRecorder::MacOfflineRecorder(CorePlayer* player, OfflineRecorderEvents* owner)
    : OfflineRecorder(this, owner), m_player(player) {
    if (CoreSoundMix* mix = MixOf(player, true)) mix->SetOutputTap(kOfflineRecorderTap, this);
    // Cameras and the stage's microphone know a recording is made while the recorder exists.
    if (CoreGlobals* globals = CoreGlobals::Instance()) globals->offlineRecordingActive.store(true);
}

MacOfflineRecorder::~MacOfflineRecorder() {
    ReleasePlayer();
    if (CoreGlobals* globals = CoreGlobals::Instance()) globals->offlineRecordingActive.store(false);
}

void MacOfflineRecorder::ReleasePlayer() {
    // The mixer's thread stops calling before the player or the recorder goes.
    if (CoreSoundMix* mix = MixOf(m_player, false)) mix->SetOutputTap(kOfflineRecorderTap, nullptr);
    m_player = nullptr;
}

bool MacOfflineRecorder::SelectFinalPath(const std::string& suggestedName) {
    if (s_hooks.savePanel == nullptr) return false;
    // The bundle carries no table of localised strings: the title is empty, as for a missing key.
    const std::optional<std::string> chosen = s_hooks.savePanel(std::string(), suggestedName);
    if (!chosen || chosen->empty()) return false;
    SetChosenFinalPath(*chosen);
    int32_t width = 0, height = 0;
    if (s_hooks.lockWindowSize != nullptr && m_player != nullptr && StageSize(&width, &height))
        s_hooks.lockWindowSize(m_player, width, height);
    return true;
}

bool MacOfflineRecorder::LockCanvas(Bits* bits) {
    View* view = m_player != nullptr ? m_player->GetView() : nullptr;
    GPUCompositor* surface = view != nullptr ? view->GetScreenSurface() : nullptr;
    Canvas* stage = surface != nullptr ? surface->GetStageBuffer() : nullptr;
    if (stage == nullptr || !stage->LockBits()) return false;
    bits->pixels = stage->GetBits();
    bits->width = stage->CanvasWidth();
    bits->height = stage->CanvasHeight();
    bits->rowBytes = stage->GetRowBytes();
    if (bits->pixels == nullptr) {
        stage->UnlockBits(true);
        return false;
    }
    m_locked = stage;
    return true;
}

void MacOfflineRecorder::UnlockCanvas() {
    if (m_locked != nullptr) m_locked->UnlockBits(true);
    m_locked = nullptr;
}

double MacOfflineRecorder::ContentsScale() {
    DisplayList* display = m_player != nullptr ? m_player->GetDisplayList() : nullptr;
    const double scale =
        display != nullptr && View::s_stage.contentsScale != nullptr ? View::s_stage.contentsScale(display) : 1.0;
    return scale > 0 ? scale : 1.0;
}

int64_t MacOfflineRecorder::NowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

MacOfflineRecorder* GetOfflineRecorder(CorePlayer* player, OfflineRecorderEvents* owner, bool create) {
    if (g_recorder == nullptr && create && player != nullptr && owner != nullptr) {
        g_recorder = new MacOfflineRecorder(player, owner);
        ++g_generation;
    }
    return g_recorder;
}

void DestroyOfflineRecorder() {
    MacOfflineRecorder* recorder = g_recorder;
    g_recorder = nullptr;
    if (recorder == nullptr) return;
    recorder->Shutdown();
    delete recorder;
}

uint64_t OfflineRecorderGeneration() { return g_generation; }

void InstallOfflineRecorderHooks() {
    CorePlayer::s_hooks.recorderFrameDrawn = &OnFrameDrawn;
    CorePlayer::s_hooks.recorderIdle = &OnIdle;
}
