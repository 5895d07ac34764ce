#pragma once

#include <cstdint>

// A movie's data, shared by the movie and the parsers that read it; the last Release frees it.
class ShareableBuffer {
public:
    static constexpr uint32_t kOwnsData = 0x1;

    // Takes data, which must come from new uint8_t[].
    static ShareableBuffer* Adopt(uint8_t* data, int32_t length);
    static ShareableBuffer* Copy(const uint8_t* data, int32_t length);

    void AddRef() { ++m_refCount; }
    void Release();

    const uint8_t* Data() const { return m_data; }
    int32_t Length() const { return m_length; }
    uint32_t Flags() const { return m_flags; }
    int32_t RefCount() const { return m_refCount; }

private:
    ShareableBuffer(uint8_t* data, int32_t length);
    ~ShareableBuffer();

    uint8_t* m_data;
    int32_t m_length;
    uint32_t m_flags = kOwnsData;
    int32_t m_refCount = 1;
};
