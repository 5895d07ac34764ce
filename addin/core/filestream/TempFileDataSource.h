#pragma once

#include "core/CorePlayer/CorePlayer.h"
#include "core/filestream/MediaDataSource.h"
#include "core/filestream/PlatformFileHandles.h"

// A read-write temporary file that the player's file access creates; it is discarded with its
// handle.
class TempFileDataSource : public MediaDataSource {
public:
    explicit TempFileDataSource(CorePlayer* player) : m_player(player) {}
    ~TempFileDataSource() override;

    bool Open() override;
    // Discards the file and starts over with a new one (true at once when none is open).
    bool Reopen();
    bool Seek(int64_t offset, int32_t origin, int64_t& newPosition) override;
    bool Read(void* dst, int64_t count, int64_t& bytesRead) override;
    bool Write(const void* src, int64_t count) override;
    bool Tell(int64_t& position) override;
    bool GetLength(int64_t& length) override;
    bool IsOpen() override { return m_file != nullptr; }

private:
    PlatformTempFile* m_file = nullptr;
    CorePlayer* m_player;
};
