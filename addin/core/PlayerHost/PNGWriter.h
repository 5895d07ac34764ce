#pragma once

#include <cstdint>
#include <vector>

#include "core/SRECT.h"

class Canvas;

// Where the PNG writer sends its file.
class PNGOutputStream {
public:
    virtual ~PNGOutputStream() = default;
    virtual bool Start(Canvas& canvas) = 0;
    virtual bool Write(const void* bytes, uint32_t count) = 0;
    virtual uint32_t Position() = 0;
    virtual void SetPosition(uint32_t position) = 0;
    virtual bool Finish() = 0;
};

// The byte-array adapter: writes at the array's position, growing it, and moves the position.
class PNGByteArrayStream : public PNGOutputStream {
public:
    PNGByteArrayStream(std::vector<uint8_t>& bytes, uint32_t position) : m_bytes(bytes), m_position(position) {}
    bool Start(Canvas&) override { return true; }
    bool Write(const void* bytes, uint32_t count) override;
    uint32_t Position() override { return m_position; }
    void SetPosition(uint32_t position) override { m_position = position; }
    bool Finish() override { return true; }

private:
    std::vector<uint8_t>& m_bytes;
    uint32_t m_position;
};

// Encodes a rectangle of a canvas as a whole PNG file: truecolour, with alpha when the canvas has
// a pixel that is not opaque (always with fast compression), filters chosen per row.
class PNGWriter {
public:
    // True when the whole file was written.
    static bool Encode(Canvas& canvas, const SRECT& rect, PNGOutputStream& out, bool fastCompression);
};
