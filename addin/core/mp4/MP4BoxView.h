#pragma once

#include "core/filestream/MediaDataSource.h"

// A source that limits reads to one box's payload: a read that would pass the payload's end
// moves the inner source on by the count and fails with nothing read.
class MP4BoxView : public MediaDataSource {
public:
    MP4BoxView(MediaDataSource* inner, int64_t payloadEnd) : m_inner(inner), m_end(payloadEnd) {}

    bool Open() override { return m_inner->Open(); }
    bool Seek(int64_t offset, int32_t origin, int64_t& newPosition) override {
        return m_inner->Seek(offset, origin, newPosition);
    }
    bool Read(void* dst, int64_t count, int64_t& bytesRead) override;
    bool Write(const void* src, int64_t count) override { return m_inner->Write(src, count); }
    bool Tell(int64_t& position) override { return m_inner->Tell(position); }
    bool GetLength(int64_t& length) override { return m_inner->GetLength(length); }
    bool IsOpen() override { return m_inner->IsOpen(); }
    bool IsView() override { return true; }

    MediaDataSource* inner() const { return m_inner; }
    int64_t payloadEnd() const { return m_end; }

private:
    MediaDataSource* m_inner;
    int64_t m_end;
};
