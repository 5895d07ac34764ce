#pragma once

#include <cstdint>

#include "core/TMutex.h"

// Seek origins.
enum MediaSeekOrigin : int32_t {
    kSeekFromCurrent = 0,
    kSeekFromStart = 1,
    kSeekFromEnd = 2,
};

// A random-access byte source with its own lock and a saved read position, so that a writer on
// one thread and a reader on another each resume where they left off: every compound operation
// of a client runs between BeginAccess and EndAccess.
class MediaDataSource {
public:
    static constexpr int64_t kNoSavedPosition = -1;

    MediaDataSource() = default;
    virtual ~MediaDataSource() = default;
    MediaDataSource(const MediaDataSource&) = delete;
    MediaDataSource& operator=(const MediaDataSource&) = delete;

    // Locks; with restorePosition moves to the saved position (or saves the current one first).
    virtual bool BeginAccess(bool restorePosition);
    // With savePosition saves the current position; unlocks.
    virtual bool EndAccess(bool savePosition);
    virtual bool Open() = 0;
    virtual bool Seek(int64_t offset, int32_t origin, int64_t& newPosition) = 0;
    virtual bool Read(void* dst, int64_t count, int64_t& bytesRead) = 0;
    virtual bool Write(const void* src, int64_t count) = 0;
    virtual bool Tell(int64_t& position) = 0;
    virtual bool GetLength(int64_t& length) = 0;
    virtual bool Refresh() { return false; }
    virtual bool IsOpen() = 0;
    virtual int64_t GetSavedPosition() { return m_savedPosition; }
    virtual bool IsView() { return false; }

    void SeekTo(int64_t offset, int32_t origin) {
        int64_t ignored = 0;
        Seek(offset, origin, ignored);
    }

protected:
    TMutex m_lock;

private:
    int64_t m_savedPosition = kNoSavedPosition;
};
