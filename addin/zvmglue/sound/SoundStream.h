#pragma once
// A script sound's load over HTTP: the fetch and a collector root over its sound, stepped on the
// script thread by DeliverSoundStreamNotices (from the host's idle step). The sound hears "open",
// the address a redirect ended at, its bytes, the total once known, and the end or the failure;
// or, for a request the permission checks refused, only that refusal. A stream that waits for
// the target's policy files starts its fetch once they answered. Released by the sound (its end,
// close, the sound going); freed by the pump once no delivery uses it.
#include <cstdint>

#include "vm/memory/GCRoot.h"

class CocoaURLStreamProvider;
class PlayerZvmCore;
class SoundObject;

class SoundStream {
public:
    SoundStream(zvm::GC* gc, SoundObject* owner, PlayerZvmCore* host, CocoaURLStreamProvider* fetch);
    ~SoundStream();
    SoundStream(const SoundStream&) = delete;
    SoundStream& operator=(const SoundStream&) = delete;

    // Lists the stream with its host's pump; one that waits for policy files fetches nothing yet.
    void Start(bool waitForPolicy);
    // Reported instead of a fetch: the permission checks refused the request (the error's id).
    void Refuse(int32_t errorId) { m_refusedError = errorId; }
    // The error a refusal by the policy files reports; 0: their answer only decides what the
    // sound's data may be read by, and the fetch starts whatever they say.
    void SetRefusalIfDenied(int32_t errorId) { m_refusalIfDenied = errorId; }
    uint64_t serial() const { return m_serial; }
    // The policy files' answer for the stream of that serial, if it still waits.
    static void StartAfterPolicy(uint64_t serial, bool allowed);
    // The sound lets go: nothing more is delivered, the stream gives back its reference on the
    // sound, and it is freed by the pump.
    void Release();
    // The sound is being destroyed (the collector's teardown): as Release, with no reference to
    // give back.
    void Forget();
    CocoaURLStreamProvider* fetch() const { return m_fetch; }

private:
    friend int32_t DeliverSoundStreamNotices(PlayerZvmCore* host, int32_t waitMs);
    friend void TeardownSoundStreams(PlayerZvmCore* host);
    // The host goes: its loads end without notices and their sounds forget them.
    void TeardownSoundStreams(PlayerZvmCore* host);
    void Deliver();

    SoundObject* m_owner;
    PlayerZvmCore* m_host;
    zvm::GCRoot m_root;
    CocoaURLStreamProvider* m_fetch;
    uint64_t m_serial = 0;
    bool m_waitingForPolicy = false;
    int32_t m_refusedError = 0;
    int32_t m_refusalIfDenied = 0;
    bool m_openReported = false;
    bool m_totalReported = false;
    bool m_dead = false;
};

// Steps the host's sound loads and delivers what arrived; with waitMs > 0 it first waits up to
// that long for network activity when nothing is due. The loads still running.
int32_t DeliverSoundStreamNotices(PlayerZvmCore* host, int32_t waitMs);
// The host goes: its loads end without notices and their sounds forget them.
void TeardownSoundStreams(PlayerZvmCore* host);
