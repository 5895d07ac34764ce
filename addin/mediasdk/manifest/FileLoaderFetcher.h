#pragma once

#include <mutex>

#include "mediasdk/manifest/PlaylistFetcher.h"
#include "mediasdk/net/FileLoader.h"

namespace mediasdk {

// The manifests' file loader: every playlist is a whole-file load ("utils.readFile") of a
// FileLoader whose byte source carries the request over a transport fetcher. The loader keeps
// the entity tag and last-modified value of the URL it last loaded, stops on abort, and hands
// the manifests' parse spans to the networking parameters' tracer. Loads are one at a time, as a
// loader takes them.
class FileLoaderFetcher final : public PlaylistFetcher {
public:
    // The transport outlives the loader; networking may be set later and may be null.
    explicit FileLoaderFetcher(PlaylistFetcher* transport);
    ~FileLoaderFetcher() override;

    void setNetworking(NetworkingParams* networking);
    // The request as the manifests make it: whole, gzip accepted, no cookie, the loader's own time
    // limit, the cache as asked.
    static SourceOpenParams wholeFileParams(const kernel::UTF8String& url, bool allowCache);

    int32_t fetchWhole(const kernel::UTF8String& url, bool allowCache, FetchResult* out) override;
    TraceSink* traceSink() override;
    bool keptValidators(const kernel::UTF8String& url, kernel::UTF8String* entityTag,
                        kernel::UTF8String* lastModified) override;

    // From any thread: the load under way and the next ones end with 40 until resume.
    void abort() { m_loader.setCancelled(true); }
    void resume() { m_loader.setCancelled(false); }

private:
    class TransportSource;
    class TracerSink;

    PlaylistFetcher* m_transport;
    NetworkingParams* m_networking = nullptr;
    std::mutex m_mutex;  // one load at a time; guards the loader and what the last load left
    FileLoader m_loader;
    // The error body of the load under way, written by its source.
    kernel::UTF8String m_errorBody;
    // The URL of the last load that succeeded, whose validators the loader keeps.
    kernel::UTF8String m_keptUrl;
    TracerSink* m_tracer = nullptr;
};

}  // namespace mediasdk
