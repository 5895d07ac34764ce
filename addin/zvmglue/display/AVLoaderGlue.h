#pragma once
// AVLoader: a Loader whose content comes over the media engine's network session instead of the
// player's fetch; every check and event is the Loader's (LoaderGlue). A redirect it follows is
// checked on its own (AVURLStreamGlue's EngineRedirectAllowed) and gives the content it brings a
// security context marked useEngineNetwork, so that the Loaders, URLStreams and movie loads of
// that content run on the engine's network too.

#include <cstdint>
#include <string>

#include "vm/core/ClassClosure.h"
#include "zvmglue/display/LoaderGlue.h"
#include "zvmglue/medianet/MediaEngineURLStream.h"

class CorePlayer;
class SecurityContext;
struct LoaderRequestParts;

class AVLoaderObject final : public LoaderObject {
public:
    AVLoaderObject(VTable* vtable, ZvmObject* delegate) : LoaderObject(vtable, delegate) {}
};

class AVLoaderClass final : public ClassClosure {
public:
    explicit AVLoaderClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};

// The transfer of a Loader's load on the media engine's network, in place of its fetch: started
// once the load's checks allowed it, delivered to the loader on the script thread.
class AVLoaderURLStream {
public:
    AVLoaderURLStream(CorePlayer* player, SecurityContext* requestor, std::string address);
    const std::string& address() const { return m_address; }
    void Start(const LoaderRequestParts& sent);
    // The transfer on the player's media engine session (taken now), without a Cookie header.
    void StartEngineRequest(const LoaderRequestParts& sent);
    // Whether the transfer reported something since the last delivery; Wait waits up to ms for it.
    bool HasNews();
    void Wait(int32_t ms);
    // The redirect's checks, then what came, as the owner's notices; *dead turns true when a
    // notice ended the load (nothing more goes then).
    void Deliver(LoaderObject* owner, bool* openReported, const bool* dead);
    int32_t status() { return m_stream.status(); }
    std::string responseUrl() { return m_stream.responseUrl(); }

private:
    CorePlayer* m_player;
    SecurityContext* m_requestor;
    std::string m_address;
    MediaEngineURLStream m_stream;
    uint64_t m_delivered = 0;
    bool m_startFailed = false;
};
