#pragma once
// A script sound's load over HTTP: the fetch and a collector root over its sound, stepped on the
// script thread by DeliverSoundStreamNotices (from the host's idle step). The sound hears "open",
// its bytes, the total once known, and the end or the failure. Released by the sound (its end,
// close, the sound going); freed by the pump once no delivery uses it.
#include <cstdint>

#include "vm/memory/GCRoot.h"

class HttpFetch;
class PlayerZvmCore;
class SoundObject;

class SoundStream {
public:
    SoundStream(zvm::GC* gc, SoundObject* owner, PlayerZvmCore* host, HttpFetch* fetch);
    ~SoundStream();
    SoundStream(const SoundStream&) = delete;
    SoundStream& operator=(const SoundStream&) = delete;

    // Lists the stream with its host's pump.
    void Start();
    // The sound lets go: nothing more is delivered, and the stream is freed by the pump.
    void Release();
    HttpFetch* fetch() const { return m_fetch; }

private:
    friend int32_t DeliverSoundStreamNotices(PlayerZvmCore* host, int32_t waitMs);
    friend void TeardownSoundStreams(PlayerZvmCore* host);
    // The host goes: its loads end without notices and their sounds forget them.
    void TeardownSoundStreams(PlayerZvmCore* host);
    void Deliver();

    SoundObject* m_owner;
    PlayerZvmCore* m_host;
    zvm::GCRoot m_root;
    HttpFetch* m_fetch;
    bool m_openReported = false;
    bool m_totalReported = false;
    bool m_dead = false;
};

// Steps the host's sound loads and delivers what arrived; with waitMs > 0 it first waits up to
// that long for network activity when nothing is due. The loads still running.
int32_t DeliverSoundStreamNotices(PlayerZvmCore* host, int32_t waitMs);
// The host goes: its loads end without notices and their sounds forget them.
void TeardownSoundStreams(PlayerZvmCore* host);
