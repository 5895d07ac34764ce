#pragma once

#include <cstdint>

#include "mediasdk/engine/MediaComponent.h"
#include "mediasdk/engine/files/FilePath.h"
#include "mediasdk/engine/files/FileSystem.h"
#include "mediasdk/engine/files/SharedHandle.h"
#include "mediasdk/kernel/Sync.h"
#include "mediasdk/net/ByteStream.h"

namespace mediasdk {

// Engine component type 17: pulls a byte stream in 16 KiB chunks and writes what it delivers
// into a local file.
class FileSink : public MediaComponent, public ByteSink {
public:
    static constexpr int32_t kChunkBytes = 0x4000;
    enum Result : int32_t { kFileOpenError = 78, kFileWriteError = 79 };

    // Sets the engine's constructor of type 17.
    static void install();
    static MediaComponent* construct(MediaEngine* engine);

    FileSink();
    ~FileSink() override;

    // Creates or truncates the file; 0, or 78 when it cannot be opened (no handle is then held).
    int32_t open(const kernel::UTF8String& path);
    // Pulls the source until it stops: 0 when it ended with EOF and every chunk was written, 17
    // without a source, else 79. The file is closed either way and keeps what was written.
    int32_t run();
    // Writes a delivered chunk; nothing before open.
    void write(const uint8_t* data, int32_t length);
    void setSource(ByteStream* source) { m_source = source; }

    void deliver(MediaBuffer* buffer) override;
    void connected(ByteStream*, void*) override {}

private:
    ByteStream* m_source = nullptr;
    SharedHandle<FilePath> m_file;
    SharedHandle<FileHandle> m_handle;
    int32_t m_status = 0;
    kernel::Mutex m_lock;
};

}  // namespace mediasdk
