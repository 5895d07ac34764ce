#include "platformplayer/player/StandalonePlayer.h"

#include <chrono>

#include "platformplayer/factory/StandalonePlayerFactory.h"
#include "platformplayer/player/MainRunLoop.h"

namespace {
constexpr std::chrono::milliseconds kEventLoopInterval{100};
}  // namespace

StandalonePlayer::StandalonePlayer(CoreGlobals* globals, zvm::GC* gc, MainRunLoop* loop)
    : PlatformPlayerBase(globals, gc, loop), m_timerLoop(loop) {
    SetPlatformFactory(new StandalonePlayerFactory());
    // Relative requests resolve against the movie's own URL.
    baseURL = ".";
    if (m_timerLoop != nullptr)
        m_eventLoopTimer = m_timerLoop->AddTimer(kEventLoopInterval, [this] { EventLoopTimerProc(); });
}

StandalonePlayer::~StandalonePlayer() {
    if (m_timerLoop != nullptr && m_eventLoopTimer != 0) m_timerLoop->RemoveTimer(m_eventLoopTimer);
}

void StandalonePlayer::EventLoopTimerProc() {
    ReapStartedPrograms();
    if (Aborted() || shutDown()) return;
    (void)ServiceIdleClients();
}
