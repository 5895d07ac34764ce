#pragma once

#include <vector>

#include "media/boxes/Box.h"
#include "media/boxes/BoxParams.h"

namespace vlnr::z4v {

class MediaHeaderBox;
class HandlerBox;
class MediaInformationBox;
class SampleTableBox;
class DataInformationBox;
class DataReferenceBox;

// 'mdia'
class MediaBox : public Box {
public:
    MediaBox(uint8_t version, const TrackParams& params, const TrackCapacity& capacity, ByteStream* stream,
             uint32_t defaultSampleDuration, BoxAllocator* allocator);
    MediaBox(BoxHeader& header, ByteStream* stream, BoxAllocator* allocator);

    void addChild(Box* child) override;
    void readChildren(Box* root, bool strict) override;
    const ChildRule* getChildRules(uint32_t* count) override;

    void setDuration(uint64_t duration);
    uint32_t getTimescale() const;
    MediaHeaderBox* header() const { return m_header; }
    HandlerBox* handler() const { return m_handler; }
    MediaInformationBox* information() const { return m_information; }
    SampleTableBox* sampleTable() const;

private:
    MediaHeaderBox* m_header = nullptr;
    MediaInformationBox* m_information = nullptr;
    HandlerBox* m_handler = nullptr;
};

// 'mdhd'
class MediaHeaderBox : public FullBox {
public:
    MediaHeaderBox(ByteStream* stream, uint8_t version, uint32_t flags, const TrackParams& params,
                   BoxAllocator* allocator);
    MediaHeaderBox(BoxHeader& header, ByteStream* stream, BoxAllocator* allocator);

    void writeFields() override;
    void rewrite() override;
    void readFields() override;

    void setDuration(uint64_t duration) { m_duration = duration; }
    uint64_t duration() const { return m_duration; }
    uint32_t timescale() const { return m_timescale; }
    uint16_t language() const { return m_language; }
    const BoxDateTime& creationTime() const { return m_creationTime; }

private:
    BoxDateTime m_creationTime;
    BoxDateTime m_modificationTime;
    uint32_t m_timescale = 0;
    uint64_t m_duration = 0;
    uint16_t m_language = 0;
};

// 'hdlr'
class HandlerBox : public FullBox {
public:
    HandlerBox(ByteStream* stream, uint8_t version, uint32_t flags, const TrackParams& params, BoxAllocator* allocator);
    HandlerBox(BoxHeader& header, ByteStream* stream, BoxAllocator* allocator) : FullBox(header, stream, allocator) {}

    void writeFields() override;
    void readFields() override;

    uint32_t handlerType() const { return m_handlerType; }
    const std::vector<uint8_t>& name() const { return m_name; }

private:
    uint32_t m_handlerType = 0;
    std::vector<uint8_t> m_name;
};

// 'minf'
class MediaInformationBox : public Box {
public:
    MediaInformationBox(ByteStream* stream, const TrackParams& params, const TrackCapacity& capacity,
                        uint32_t defaultSampleDuration, BoxAllocator* allocator);
    MediaInformationBox(BoxHeader& header, ByteStream* stream, BoxAllocator* allocator);

    void addChild(Box* child) override;
    const ChildRule* getChildRules(uint32_t* count) override;

    Box* mediaHeader() const { return m_mediaHeader; }
    SampleTableBox* sampleTable() const { return m_sampleTable; }
    void setSampleTable(SampleTableBox* table) { m_sampleTable = table; }
    DataInformationBox* dataInformation() const { return m_dataInformation; }

private:
    Box* m_mediaHeader = nullptr;
    SampleTableBox* m_sampleTable = nullptr;
    DataInformationBox* m_dataInformation = nullptr;
};

// 'vmhd'
class VideoMediaHeaderBox : public FullBox {
public:
    VideoMediaHeaderBox(ByteStream* stream, BoxAllocator* allocator);
    VideoMediaHeaderBox(BoxHeader& header, ByteStream* stream, BoxAllocator* allocator);

    void writeFields() override;
    void readFields() override;

    uint16_t graphicsMode() const { return m_graphicsMode; }
    const uint16_t (&colour() const)[3] { return m_colour; }

private:
    uint16_t m_graphicsMode = 0;
    uint16_t m_colour[3] = {};
};

// 'smhd'
class SoundMediaHeaderBox : public FullBox {
public:
    SoundMediaHeaderBox(ByteStream* stream, BoxAllocator* allocator);
    SoundMediaHeaderBox(BoxHeader& header, ByteStream* stream, BoxAllocator* allocator);

    void writeFields() override;

private:
    uint16_t m_balance = 0;
};

// 'hmhd' (written only)
class HintMediaHeaderBox : public FullBox {
public:
    HintMediaHeaderBox(ByteStream* stream, BoxAllocator* allocator);

    void writeFields() override;

private:
    uint16_t m_maxPduSize = 0;
    uint16_t m_averagePduSize = 0;
    uint32_t m_maxBitrate = 0;
    uint32_t m_averageBitrate = 0;
};

// 'nmhd'
class NullMediaHeaderBox : public FullBox {
public:
    NullMediaHeaderBox(ByteStream* stream, BoxAllocator* allocator);
    NullMediaHeaderBox(BoxHeader& header, ByteStream* stream, BoxAllocator* allocator)
        : FullBox(header, stream, allocator) {}
};

// 'dinf'
class DataInformationBox : public Box {
public:
    DataInformationBox(ByteStream* stream, BoxAllocator* allocator);
    DataInformationBox(BoxHeader& header, ByteStream* stream, BoxAllocator* allocator);

    void addChild(Box* child) override;
    const ChildRule* getChildRules(uint32_t* count) override;

private:
    DataReferenceBox* m_reference = nullptr;
};

// 'dref'
class DataReferenceBox : public FullBox {
public:
    DataReferenceBox(ByteStream* stream, uint8_t version, uint32_t entryFlags, BoxAllocator* allocator);
    DataReferenceBox(BoxHeader& header, ByteStream* stream, BoxAllocator* allocator);

    void addChild(Box* child) override;
    void writeFields() override;
    void rewrite() override;

private:
    uint32_t m_entryCount = 1;
    Box* m_url = nullptr;
};

// 'url ': flags only (1: the media data is in this file).
class DataEntryUrlBox : public FullBox {
public:
    DataEntryUrlBox(ByteStream* stream, uint8_t version, uint32_t flags, BoxAllocator* allocator)
        : FullBox(BoxType("url "), version, flags, stream, allocator) {}
    DataEntryUrlBox(BoxHeader& header, ByteStream* stream, BoxAllocator* allocator)
        : FullBox(header, stream, allocator) {}
};

}  // namespace vlnr::z4v
