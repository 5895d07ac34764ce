#include "zvmglue/sound/SoundStream.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "core/CorePlayer/CorePlayer.h"
#include "core/player/CocoaURLStreamProvider.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/sound/SoundGlue.h"

namespace {

std::mutex g_streamsLock;
// guarded by g_streamsLock
std::vector<SoundStream*>& Streams() {
    static std::vector<SoundStream*> value;
    return value;
}
uint64_t g_serial = 0;  // guarded by g_streamsLock
// Streams are freed only by the outermost pump: an inner one (script run by a delivery) must not
// free what the outer one still walks.
thread_local int32_t t_pumping = 0;

}  // namespace

// The root keeps the sound from the sweep; the reference keeps it from the zero-count reap, so a
// sound no script variable holds still hears its load end. Both are the player thread's.
SoundStream::SoundStream(zvm::GC* gc, SoundObject* owner, PlayerZvmCore* host, CocoaURLStreamProvider* fetch)
    : m_owner(owner), m_host(host), m_root(gc, &m_owner, sizeof m_owner), m_fetch(fetch) {
    m_owner->incrementRef();
}

SoundStream::~SoundStream() { delete m_fetch; }

void SoundStream::Start(bool waitForPolicy) {
    m_waitingForPolicy = waitForPolicy;
    // An address the fetch cannot take fails as a stream that never opened.
    if (!waitForPolicy && m_refusedError == 0 && !m_fetch->Start()) m_fetch->Step(0);
    std::lock_guard<std::mutex> lock(g_streamsLock);
    m_serial = ++g_serial;
    Streams().push_back(this);
}

void SoundStream::StartAfterPolicy(uint64_t serial, bool allowed) {
    SoundStream* waiting = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_streamsLock);
        for (SoundStream* stream : Streams())
            if (stream->m_serial == serial && !stream->m_dead && stream->m_waitingForPolicy) waiting = stream;
    }
    if (waiting == nullptr) return;
    waiting->m_waitingForPolicy = false;
    if (!allowed && waiting->m_refusalIfDenied != 0) {
        waiting->m_refusedError = waiting->m_refusalIfDenied;
        return;
    }
    if (!waiting->m_fetch->Start()) waiting->m_fetch->Step(0);
}

void SoundStream::Release() {
    SoundObject* owner = m_owner;
    Forget();
    if (owner != nullptr) owner->decrementRef();
}

void SoundStream::Forget() {
    m_owner = nullptr;
    m_dead = true;
}

void SoundStream::Deliver() {
    if (m_dead || m_owner == nullptr || m_waitingForPolicy) return;
    if (m_refusedError != 0) {
        m_owner->OnStreamRefused(m_refusedError);
        return;
    }
    if (m_fetch->opened() && !m_openReported) {
        m_openReported = true;
        m_owner->OnStreamFinalUrl(m_fetch->redirected() ? m_fetch->responseUrl() : m_fetch->url());
        if (m_dead) return;
        m_owner->OnStreamOpen();
        if (m_dead) return;
    }
    if (m_openReported && !m_totalReported && m_fetch->declaredLength() >= 0) {
        m_totalReported = true;
        m_owner->OnStreamTotal(m_fetch->declaredLength());
        if (m_dead) return;
    }
    std::vector<uint8_t> data = m_fetch->TakeData();
    if (!data.empty()) {
        m_owner->OnStreamData(data.data(), data.size());
        if (m_dead) return;
    }
    if (!m_fetch->done()) return;
    if (m_fetch->failure() == CocoaURLStreamProvider::Failure::kNone) {
        m_owner->OnStreamComplete();
    } else {
        m_owner->OnStreamFailed(m_fetch->local() ? m_fetch->failureText() : std::string());
    }
}

int32_t DeliverSoundStreamNotices(PlayerZvmCore* host, int32_t waitMs) {
    std::vector<SoundStream*> mine;
    {
        std::lock_guard<std::mutex> lock(g_streamsLock);
        for (SoundStream* stream : Streams())
            if (stream->m_host == host && !stream->m_dead) mine.push_back(stream);
    }
    bool news = false;
    bool waiting = false;
    for (SoundStream* stream : mine) {
        if (stream->m_waitingForPolicy) {
            waiting = true;
            continue;
        }
        if (stream->m_refusedError != 0) {
            news = true;
            continue;
        }
        stream->m_fetch->Step(0);
        news = news || stream->m_fetch->done() || stream->m_fetch->opened() != stream->m_openReported;
    }
    // The policy files the loads wait for are read by the player's own loader; their answers
    // start the fetches (StartAfterPolicy).
    if (waiting && host->player() != nullptr) host->player()->StepPolicyFiles(news ? 0 : waitMs);
    if (!news && !waiting && waitMs > 0 && !mine.empty()) mine.front()->m_fetch->Step(waitMs);
    ++t_pumping;
    for (SoundStream* stream : mine) {
        PlayerZvmCore::Guarded(
            host, [&] { stream->Deliver(); },
            [&](Exception* exception) { host->ReportUncaughtError(exception, host->toplevel()); });
    }
    --t_pumping;
    std::vector<SoundStream*> dead;
    int32_t running = 0;
    {
        std::lock_guard<std::mutex> lock(g_streamsLock);
        auto keep = std::stable_partition(Streams().begin(), Streams().end(), [host](SoundStream* stream) {
            return !(stream->m_dead && stream->m_host == host);
        });
        if (t_pumping == 0) {
            dead.assign(keep, Streams().end());
            Streams().erase(keep, Streams().end());
        }
        for (SoundStream* stream : Streams())
            if (stream->m_host == host && !stream->m_dead) ++running;
    }
    for (SoundStream* stream : dead) delete stream;
    return running;
}

void TeardownSoundStreams(PlayerZvmCore* host) {
    std::vector<SoundStream*> mine;
    {
        std::lock_guard<std::mutex> lock(g_streamsLock);
        auto keep = std::stable_partition(Streams().begin(), Streams().end(),
                                          [host](SoundStream* stream) { return stream->m_host != host; });
        mine.assign(keep, Streams().end());
        Streams().erase(keep, Streams().end());
    }
    for (SoundStream* stream : mine) {
        if (SoundObject* owner = stream->m_owner) {
            owner->ForgetStream();
            stream->Release();
        }
        delete stream;
    }
}
