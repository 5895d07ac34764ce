#pragma once

#include <atomic>
#include <cstdint>

#include "core/URLRequest.h"

class EngineLoadListener;
class NativeLoaderManager;

// A player URL request made for the media engine: whoever loads it reports through Progress, which
// the engine's listener hears. Counted: the player's queue and the manager each hold a reference.
class EngineURLRequest : public URLRequest {
public:
    EngineURLRequest(NativeLoaderManager* manager, EngineLoadListener* listener);
    void AddRef() { m_references.fetch_add(1); }
    void Release() override;

    // The loader's report: an EngineLoadListener event with its byte counts. The listener's
    // reference goes with the last event (completed or failed).
    void Progress(int32_t event, int64_t loaded, int64_t total);
    // The player would not take the request: the engine hears a failure.
    void Refuse();
    // Nothing more reaches the listener (a cancel, the manager going).
    void Detach();
    bool Finished() const { return m_listener == nullptr; }
    EngineLoadListener* Listener() const { return m_listener; }

private:
    ~EngineURLRequest() override;

    NativeLoaderManager* m_manager;
    EngineLoadListener* m_listener;
    std::atomic<int32_t> m_references{1};
};
