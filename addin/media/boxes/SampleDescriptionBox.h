#pragma once

#include <memory>
#include <vector>

#include "media/boxes/Box.h"
#include "media/boxes/BoxParams.h"

namespace vlnr::z4v {

// A sample entry of any four-character type; owns its description.
class SampleEntry : public Box {
public:
    // typedSize: the bytes of a variant's typed part (0 for the plain entry).
    SampleEntry(ByteStream* stream, uint32_t type, uint16_t dataReferenceIndex, SampleDescription* description,
                BoxAllocator* allocator, uint32_t typedSize = 0);
    SampleEntry(BoxHeader& header, ByteStream* stream, BoxAllocator* allocator);
    ~SampleEntry() override;

    void writeFields() override;
    void readFields() override;
    virtual SampleDescription* getDescription() { return m_description; }

    uint16_t dataReferenceIndex() const { return m_dataReferenceIndex; }

protected:
    // The typed part's size in the file.
    virtual uint32_t typedSize() const { return 0; }
    virtual void writeTyped() {}
    // Parses the typed part from the front of the bytes read; returns the typed description.
    virtual SampleDescription* parseTyped(const uint8_t* bytes, uint32_t size);

    uint16_t m_dataReferenceIndex = 1;
    SampleDescription* m_description = nullptr;
};

class VisualSampleEntry : public SampleEntry {
public:
    static constexpr uint32_t kTypedSize = 70;
    VisualSampleEntry(BoxHeader& header, ByteStream* stream, BoxAllocator* allocator)
        : SampleEntry(header, stream, allocator) {}
    VisualSampleEntry(ByteStream* stream, uint32_t type, uint16_t dataReferenceIndex, SampleDescription* description,
                      BoxAllocator* allocator)
        : SampleEntry(stream, type, dataReferenceIndex, description, allocator, kTypedSize) {}

protected:
    uint32_t typedSize() const override { return kTypedSize; }
    void writeTyped() override;
    SampleDescription* parseTyped(const uint8_t* bytes, uint32_t size) override;
};

class AudioSampleEntry : public SampleEntry {
public:
    static constexpr uint32_t kTypedSize = 20;
    AudioSampleEntry(BoxHeader& header, ByteStream* stream, BoxAllocator* allocator)
        : SampleEntry(header, stream, allocator) {}
    AudioSampleEntry(ByteStream* stream, uint32_t type, uint16_t dataReferenceIndex, SampleDescription* description,
                     BoxAllocator* allocator)
        : SampleEntry(stream, type, dataReferenceIndex, description, allocator, kTypedSize) {}

protected:
    uint32_t typedSize() const override { return kTypedSize; }
    void writeTyped() override;
    SampleDescription* parseTyped(const uint8_t* bytes, uint32_t size) override;
};

// The 'rtmp' hint entry: three 16-bit values.
class HintSampleEntry : public SampleEntry {
public:
    static constexpr uint32_t kTypedSize = 6;
    HintSampleEntry(BoxHeader& header, ByteStream* stream, BoxAllocator* allocator)
        : SampleEntry(header, stream, allocator) {}
    HintSampleEntry(ByteStream* stream, uint32_t type, uint16_t dataReferenceIndex, SampleDescription* description,
                    BoxAllocator* allocator)
        : SampleEntry(stream, type, dataReferenceIndex, description, allocator, kTypedSize) {}

protected:
    uint32_t typedSize() const override { return kTypedSize; }
    void writeTyped() override;
    SampleDescription* parseTyped(const uint8_t* bytes, uint32_t size) override;
};

// 'stsd': written with room reserved for its entries, read once the handler type is known.
class SampleDescriptionBox : public FullBox {
public:
    SampleDescriptionBox(ByteStream* stream, uint32_t handlerType, const TrackCapacityParams& capacity,
                         BoxAllocator* allocator);
    SampleDescriptionBox(BoxHeader& header, ByteStream* stream, BoxAllocator* allocator)
        : FullBox(header, stream, allocator) {}

    // Takes the description over (deleting it on failure); returns its 1-based index.
    uint32_t addEntry(SampleDescription* description);
    virtual void insertEntry(SampleEntry* entry);
    void writeFields() override;
    void rewrite() override;
    void readFields() override;

    void setHandler(uint32_t handlerType) {
        m_handlerKnown = 1;
        m_handlerType = handlerType;
    }
    uint32_t entryCount() const { return m_entryCount; }
    const std::vector<SampleEntry*>& entries() const { return m_entries; }
    uint64_t reservedBytes() const { return m_reservedBytes; }
    Box* reserve() const { return m_reserve; }

private:
    Box* m_reserve = nullptr;
    uint32_t m_entryCount = 0;
    uint32_t m_maxConfigBytes = 0;
    uint32_t m_maxDescriptions = 0;
    uint64_t m_reservedBytes = 0;
    uint32_t m_handlerKnown = 0;
    uint32_t m_handlerType = 0;
    std::vector<SampleEntry*> m_entries;
};

}  // namespace vlnr::z4v
