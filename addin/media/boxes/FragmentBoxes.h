#pragma once

#include <vector>

#include "media/boxes/Box.h"
#include "media/boxes/BoxParams.h"

namespace vlnr::z4v {

class MovieExtendsHeaderBox;
class TrackExtendsBox;
class MovieFragmentHeaderBox;
class TrackFragmentHeaderBox;
class TrackRunBox;

// 'mvex'
class MovieExtendsBox : public Box {
public:
    MovieExtendsBox(ByteStream* stream, uint8_t version, uint64_t fragmentDuration, BoxAllocator* allocator);
    MovieExtendsBox(BoxHeader& header, ByteStream* stream, BoxAllocator* allocator);

    void addChild(Box* child) override;
    bool validateChildren(Box*, bool) override { return true; }
    void setFragmentDuration(uint64_t duration);
    // The first 'trex' of the track; error 25 when there is none.
    TrackExtendsBox* findTrackExtends(uint32_t trackID);

    MovieExtendsHeaderBox* header() const { return m_header; }

private:
    MovieExtendsHeaderBox* m_header = nullptr;
};

// 'mehd'
class MovieExtendsHeaderBox : public FullBox {
public:
    MovieExtendsHeaderBox(ByteStream* stream, uint8_t version, uint64_t fragmentDuration, BoxAllocator* allocator);
    MovieExtendsHeaderBox(BoxHeader& header, ByteStream* stream, BoxAllocator* allocator);

    void writeFields() override;
    void rewrite() override { writeFields(); }
    void readFields() override;

    void setFragmentDuration(uint64_t duration) { m_fragmentDuration = duration; }
    uint64_t fragmentDuration() const { return m_fragmentDuration; }

private:
    uint64_t m_fragmentDuration = 0;
};

// 'trex'
class TrackExtendsBox : public FullBox {
public:
    TrackExtendsBox(ByteStream* stream, uint32_t trackID, BoxAllocator* allocator);
    TrackExtendsBox(BoxHeader& header, ByteStream* stream, BoxAllocator* allocator);

    void writeFields() override;
    void readFields() override;

    uint32_t trackID() const { return m_trackID; }
    uint32_t defaultDescriptionIndex() const { return m_defaultDescriptionIndex; }
    uint32_t defaultDuration() const { return m_defaultDuration; }
    uint32_t defaultSize() const { return m_defaultSize; }
    uint32_t defaultFlags() const { return m_defaultFlags; }

private:
    uint32_t m_trackID = 0;
    uint32_t m_defaultDescriptionIndex = 1;
    uint32_t m_defaultDuration = 1;
    uint32_t m_defaultSize = 1;
    uint32_t m_defaultFlags = 1;
};

// 'moof'
class MovieFragmentBox : public Box {
public:
    MovieFragmentBox(ByteStream* stream, uint32_t sequenceNumber, BoxAllocator* allocator);
    MovieFragmentBox(BoxHeader& header, ByteStream* stream, BoxAllocator* allocator);

    void addChild(Box* child) override;
    const ChildRule* getChildRules(uint32_t* count) override;
    TrackRunBox* findLastTrackRun(uint32_t trackID);

    MovieFragmentHeaderBox* header() const { return m_header; }

private:
    MovieFragmentHeaderBox* m_header = nullptr;
};

// 'mfhd'
class MovieFragmentHeaderBox : public FullBox {
public:
    MovieFragmentHeaderBox(ByteStream* stream, uint32_t sequenceNumber, BoxAllocator* allocator);
    MovieFragmentHeaderBox(BoxHeader& header, ByteStream* stream, BoxAllocator* allocator);

    void writeFields() override;
    void readFields() override;
    uint32_t sequenceNumber() const { return m_sequenceNumber; }

private:
    uint32_t m_sequenceNumber = 0;
};

// The sample the fragment boxes take.
struct FragmentSample {
    uint32_t size;
    uint64_t decodeTime;
    uint32_t compositionOffset;
    uint8_t keyFrame;
    uint64_t fileOffset;
};

// 'traf'
class TrackFragmentBox : public Box {
public:
    TrackFragmentBox(ByteStream* stream, uint32_t trackID, uint64_t baseDataOffset, uint32_t descriptionIndex,
                     BoxAllocator* allocator);
    TrackFragmentBox(BoxHeader& header, ByteStream* stream, BoxAllocator* allocator);

    void addChild(Box* child) override;
    void readChildren(Box* root, bool strict) override;
    const ChildRule* getChildRules(uint32_t* count) override;

    TrackRunBox* findLastTrackRun();
    void setSampleDescriptionIndex(uint32_t index);
    void shiftBaseDataOffset(uint64_t bytes);
    // 1 when the sample was taken, 0 when it belongs to another description.
    int addSample(const FragmentSample& sample, uint32_t descriptionIndex);
    void grow(uint64_t bytes) { m_size += bytes; }

    TrackFragmentHeaderBox* header() const { return m_header; }

private:
    TrackFragmentHeaderBox* m_header = nullptr;
};

// 'tfhd'
class TrackFragmentHeaderBox : public FullBox {
public:
    static constexpr uint32_t kAbsent = 0xFFFFFFFF;
    enum Flag : uint32_t {
        kBaseDataOffset = 0x1,
        kDescriptionIndex = 0x2,
        kDefaultDuration = 0x8,
        kDefaultSize = 0x10,
        kDefaultFlags = 0x20,
    };

    TrackFragmentHeaderBox(ByteStream* stream, uint32_t trackID, uint64_t baseDataOffset, uint32_t descriptionIndex,
                           BoxAllocator* allocator);
    TrackFragmentHeaderBox(BoxHeader& header, ByteStream* stream, BoxAllocator* allocator)
        : FullBox(header, stream, allocator) {}

    void writeFields() override;
    void rewrite() override;
    void readFields() override;
    void applyDefaults(const TrackExtendsBox& defaults);

    uint32_t trackID() const { return m_trackID; }
    uint64_t baseDataOffset() const { return m_baseDataOffset; }
    void setBaseDataOffset(uint64_t offset) { m_baseDataOffset = offset; }
    uint32_t descriptionIndex() const { return m_descriptionIndex; }
    void setDescriptionIndex(uint32_t index) { m_descriptionIndex = index; }
    uint32_t defaultDuration() const { return m_defaultDuration; }
    uint32_t defaultSize() const { return m_defaultSize; }
    uint32_t defaultFlags() const { return m_defaultFlags; }

private:
    uint32_t m_trackID = 0;
    uint64_t m_baseDataOffset = 0;
    uint32_t m_descriptionIndex = kAbsent;
    uint32_t m_defaultDuration = kAbsent;
    uint32_t m_defaultSize = kAbsent;
    uint32_t m_defaultFlags = kAbsent;
};

struct TrackRunSample {
    uint64_t decodeTime;
    uint32_t duration;
    uint32_t size;
    uint32_t flags;
    uint32_t compositionOffset;
    uint64_t fileOffset;
};

// 'trun'
class TrackRunBox : public FullBox {
public:
    enum Flag : uint32_t {
        kDataOffset = 0x1,
        kFirstSampleFlags = 0x4,
        kSampleDuration = 0x100,
        kSampleSize = 0x200,
        kSampleFlags = 0x400,
        kCompositionOffset = 0x800,
    };
    static constexpr uint32_t kKeyFrameFlags = 0x02000000;
    static constexpr uint32_t kDependentFlags = 0x01010000;

    TrackRunBox(ByteStream* stream, uint32_t flags, uint64_t firstSampleOffset, uint64_t baseDataOffset,
                BoxAllocator* allocator);
    TrackRunBox(BoxHeader& header, ByteStream* stream, BoxAllocator* allocator) : FullBox(header, stream, allocator) {}

    uint64_t write() override;
    void writeFields() override;
    void readFields() override;

    int appendSample(const FragmentSample& sample, TrackFragmentBox* traf);
    void setLastSampleDuration(uint64_t decodeTime);
    uint64_t getLastDecodeTime() const { return m_records.empty() ? 0 : m_records.back().decodeTime; }
    uint64_t getLastSampleRecordOffset() const;
    void setDefaults(uint64_t base, uint32_t duration, uint32_t size, uint32_t flags);

    std::vector<TrackRunSample>& records() { return m_records; }
    uint32_t sampleCount() const { return m_sampleCount; }
    int32_t dataOffset() const { return m_dataOffset; }

private:
    uint32_t perSampleBytes() const;
    uint32_t headerFieldBytes() const;

    uint32_t m_sampleCount = 0;
    int32_t m_dataOffset = 0;
    uint32_t m_firstSampleFlags = 0;
    uint64_t m_base = 0;
    uint32_t m_defaultDuration = 0;
    uint32_t m_defaultSize = 0;
    uint32_t m_defaultFlags = 0;
    bool m_first = true;
    uint64_t m_lastDecodeTime = 0;
    std::vector<TrackRunSample> m_records;
};

}  // namespace vlnr::z4v
