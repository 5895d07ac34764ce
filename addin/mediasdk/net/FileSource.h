#pragma once

#include <cstdint>

#include "mediasdk/engine/files/FilePath.h"
#include "mediasdk/engine/files/FileSystem.h"
#include "mediasdk/engine/samples/MediaBuffer.h"
#include "mediasdk/kernel/RefCounted.h"
#include "mediasdk/kernel/Sync.h"
#include "mediasdk/net/ByteSource.h"
#include "mediasdk/net/NetworkSession.h"

namespace mediasdk {

// The byte source of a local file (component type 15): reads through the engine's file service
// in 16 KiB chunks and hands them to its sink as HTTPSource does, so consumers read local and
// remote media alike. Everything runs on the consumer's thread; no lock of its own.
class FileSource : public ByteSource {
public:
    static constexpr int32_t kChunkSize = 0x4000;
    static constexpr int64_t kWholeFileLimit = 0x1000000;
    static constexpr int32_t kWholeFilePiece = 4096;
    static constexpr int32_t kStreamQueryAnswer = 127;

    // Sets the engine's constructor of type 15.
    static void install();
    static MediaComponent* construct(MediaEngine* engine);

    FileSource();
    ~FileSource() override;

    int32_t open(const SourceOpenParams& params, NetworkingParams* networking) override;
    int64_t bufferedEnd() override { return m_chunkStart; }
    kernel::UTF8String effectiveUrl() override { return m_url; }
    void setNetworkSession(NetworkSession* session) override;

    void close() override { closeWith(kLimiterClosed); }
    void setSink(ByteSink* sink, void* arg) override;
    void clearSink(ByteSink* sink) override;
    // Delivers n bytes (fewer only where the file or the range ends); 2 EOF when none was left.
    int32_t read(int32_t n) override;
    int32_t requestWholeFile() override;
    int32_t streamQuery() override { return kStreamQueryAnswer; }
    bool isSeekable() override { return true; }
    bool seek(int64_t position) override;
    int32_t fileSize(int64_t* size) override;
    int32_t position(int64_t* position) override;

private:
    static constexpr int32_t kLimiterDone = 0;
    static constexpr int32_t kLimiterClosed = 3;

    void closeWith(int32_t limiterCode);
    void endLimiterEntry(int32_t code);
    void releaseChunk();
    // Makes sure the chunk holds want unread bytes where the file has them; false at the end.
    bool fillChunk(int32_t want);

    ByteSink* m_sink = nullptr;
    kernel::RefCountPtr<FileSystem> m_fileSystem;
    SharedHandle<FilePath> m_path;
    SharedHandle<FileHandle> m_handle;
    MediaBuffer* m_chunk = nullptr;
    bool m_wholeFile = false;
    int64_t m_chunkStart = 0;
    int32_t m_offset = 0;
    int64_t m_cachedSize = 0;
    int64_t m_rangeStart = 0;
    int64_t m_rangeLength = INT64_MAX;
    MediaBufferPool* m_pool = nullptr;
    kernel::UTF8String m_url;
    kernel::RefCountPtr<net::IOLimiter> m_limiter;
    uint64_t m_limiterToken = 0;
};

}  // namespace mediasdk
