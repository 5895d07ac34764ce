#pragma once

#include <vector>

#include "media/boxes/Box.h"
#include "media/boxes/BoxParams.h"

namespace vlnr::z4v {

// 'mdat': always the 64-bit size form; sample bytes go to the file as they are appended.
class MediaDataBox : public Box {
public:
    MediaDataBox(ByteStream* stream, BoxAllocator* allocator);
    MediaDataBox(BoxHeader& header, ByteStream* stream, BoxAllocator* allocator) : Box(header, stream, allocator) {}

    // Writes the bytes behind the box's current end, sets the sample's file offset and releases the buffer.
    void appendSample(SampleRecord& sample, SampleBuffer& buffer);
};

struct RandomAccessEntry {
    uint64_t time = 0;
    uint64_t moofOffset = 0;
    uint32_t trafNumber = 0;
    uint32_t trunNumber = 0;
    uint32_t sampleNumber = 0;
    uint32_t spare = 0;
};

class MovieFragmentRandomAccessOffsetBox;

// 'mfra': its 'mfro' is added while it is written.
class MovieFragmentRandomAccessBox : public Box {
public:
    MovieFragmentRandomAccessBox(ByteStream* stream, BoxAllocator* allocator)
        : Box(BoxType("mfra"), stream, allocator) {}

    void addChild(Box* child) override;
    void writeFields() override;
    const ChildRule* getChildRules(uint32_t* count) override;

    MovieFragmentRandomAccessOffsetBox* offsetBox() const { return m_offset; }

private:
    MovieFragmentRandomAccessOffsetBox* m_offset = nullptr;
};

// 'mfro'
class MovieFragmentRandomAccessOffsetBox : public FullBox {
public:
    MovieFragmentRandomAccessOffsetBox(ByteStream* stream, BoxAllocator* allocator);

    void writeFields() override;
    void setValue(uint32_t size) { m_value = size; }
    uint32_t value() const { return m_value; }

private:
    uint32_t m_value = 0;
};

// 'tfra'
class TrackFragmentRandomAccessBox : public FullBox {
public:
    TrackFragmentRandomAccessBox(ByteStream* stream, uint8_t version, uint8_t trackNumber,
                                 const std::vector<RandomAccessEntry>& entries, BoxAllocator* allocator);

    void writeFields() override;

private:
    uint8_t m_trackNumber;
    std::vector<RandomAccessEntry> m_entries;
};

struct FragmentRandomAccessEntry {
    uint64_t time;
    uint64_t offset;
};

// 'afra': none of its fields are read.
class FragmentRandomAccessBox : public FullBox {
public:
    FragmentRandomAccessBox(BoxHeader& header, ByteStream* stream, BoxAllocator* allocator)
        : FullBox(header, stream, allocator) {}

    void writeFields() override;
    void rewrite() override;

private:
    void writeEntries();

    std::vector<FragmentRandomAccessEntry> m_entries;
    uint32_t m_timeScale = 0;
};

// A 'uuid' box kept whole: its payload is read and written back as it stands.
class UuidBox : public Box {
public:
    UuidBox(BoxHeader& header, ByteStream* stream, BoxAllocator* allocator) : Box(header, stream, allocator) {}

    void writeHeader() override;
    void writeFields() override;
    void readFields() override;

    const std::vector<uint8_t>& payload() const { return m_payload; }
    bool hasPayload() const { return m_hasPayload; }

private:
    std::vector<uint8_t> m_payload;
    bool m_hasPayload = false;
};

// The 'uuid' box of the XMP packet.
class XmpUuidBox : public UuidBox {
public:
    using UuidBox::UuidBox;
};

}  // namespace vlnr::z4v
