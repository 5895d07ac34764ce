#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "mediasdk/engine/samples/MediaBuffer.h"
#include "mediasdk/kernel/Sync.h"
#include "mediasdk/kernel/UTF8String.h"
#include "mediasdk/net/ByteSource.h"
#include "mediasdk/net/SourceParams.h"

namespace mediasdk {

class MediaEngine;
class NetworkSession;

// Fetches small resources (playlists, manifests) whole through a byte source of the configured
// type and hands back the body as one buffer. It keeps the Last-Modified and ETag of the URL its
// owner names, so that a reload of that URL sends the entity tag along. One thread at a time
// uses a loader; the owner may cancel it from another.
class FileLoader : public ByteSink {
public:
    enum Result : int32_t {
        kLoadSuccess = 0,
        kLoadGenericError = 6,
        kLoadComponentCreationFailure = 27,
        kLoadAborted = 40,
    };

    FileLoader(MediaEngine* engine, int32_t sourceType, NetworkingParams* params, NetworkSession* session);
    // Makes the byte source of each load (a new one, owned by the loader until the next load).
    using SourceMaker = std::function<ByteSource*()>;
    // A loader whose loads run on the sources maker makes instead of the engine's components.
    FileLoader(SourceMaker maker, NetworkingParams* params, NetworkSession* session);
    // A loader for a worker job: the type, parameters, session and engine of other, nothing else.
    explicit FileLoader(const FileLoader& other);
    FileLoader& operator=(const FileLoader&) = delete;
    ~FileLoader() override;

    // The body (the caller takes the reference), or null: an empty body, or a failure in *status.
    MediaBuffer* load(const SourceOpenParams& params, int32_t* status);
    // Creates, opens and reads the source; the body lands in the received buffer.
    int32_t readFile(const SourceOpenParams& params);
    // An opened source for the caller to read as a stream (the caller owns it), or null.
    ByteSource* openSource(const SourceOpenParams& params);

    // The body from the source; pieces of one body are joined.
    void deliver(MediaBuffer* buffer) override;
    void connected(ByteStream*, void*) override {}

    // The networking parameters of the next loads (null: none).
    void setNetworking(NetworkingParams* params) { m_params = params; }
    // Loads check it before and after the open.
    void setCancelled(bool cancelled) { m_cancelled.store(cancelled); }
    bool cancelled() const { return m_cancelled.load(); }
    // The URL whose validators the loader keeps; another URL's loads leave them alone.
    // Naming another URL drops the validators kept for the one before.
    void setLastUrl(const kernel::UTF8String& url);
    kernel::UTF8String lastModified() const { return m_lastModified; }
    kernel::UTF8String entityTag() const { return m_entityTag; }
    kernel::UTF8String effectiveUrl() const { return m_effectiveUrl; }
    // The received body with its reference, cleared in the loader.
    MediaBuffer* takeReceived();

private:
    ByteSource* createSource();
    void holdSource(ByteSource* source);
    bool validatorsApply(const kernel::UTF8String& url) const;

    int32_t m_sourceType;
    SourceMaker m_maker;
    kernel::UTF8String m_effectiveUrl;
    NetworkingParams* m_params;
    NetworkSession* m_session;
    MediaEngine* m_engine;
    MediaBuffer* m_received = nullptr;
    bool m_bodyLost = false;  // a piece could not be joined: the load fails rather than lose it
    ByteSource* m_source = nullptr;
    kernel::Mutex m_mutex;  // guards the exchange of m_source
    std::atomic<bool> m_cancelled{false};
    kernel::UTF8String m_lastUrl;
    kernel::UTF8String m_lastModified;
    kernel::UTF8String m_entityTag;
};

}  // namespace mediasdk
