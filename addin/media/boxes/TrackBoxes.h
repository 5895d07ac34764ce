#pragma once

#include <vector>

#include "media/boxes/Box.h"
#include "media/boxes/BoxParams.h"

namespace vlnr::z4v {

class TrackHeaderBox;
class TrackReferenceBox;
class TrackReferenceTypeBox;
class MediaBox;
class EditBox;
class EditListBox;

// 'trak': header, hint references, media and edit list, and the operations the movie writer calls.
class TrackBox : public Box {
public:
    TrackBox(ByteStream* stream, uint8_t version, const TrackParams& params, const TrackCapacity& capacity,
             uint32_t trackID, const uint32_t* referencedTracks, uint32_t referenceCount, uint32_t movieTimescale,
             uint32_t defaultSampleDuration, BoxAllocator* allocator);
    TrackBox(BoxHeader& header, ByteStream* stream, BoxAllocator* allocator);

    void addChild(Box* child) override;
    void readChildren(Box* root, bool strict) override;
    const ChildRule* getChildRules(uint32_t* count) override;

    uint32_t getHandlerType() const { return m_handlerType; }
    // Adds a sample entry (taking the description over) and selects it; returns its index.
    uint32_t addSampleDescription(SampleDescription* description);
    void setSampleDescriptionIndex(uint32_t index);
    void addSample(const SampleRecord& sample);
    void addEdit(uint64_t segmentDuration, int64_t mediaTime, bool rate);
    void setLastEditDuration(uint64_t duration);
    // Entries the edit list still has room for.
    uint32_t editRoom() const;
    uint64_t getDuration() const;

    TrackHeaderBox* header() const { return m_header; }
    TrackReferenceBox* reference() const { return m_reference; }
    MediaBox* media() const { return m_media; }
    EditBox* edits() const { return m_edits; }
    EditListBox* editList() const;

private:
    uint32_t m_handlerType = 0;
    TrackHeaderBox* m_header = nullptr;
    TrackReferenceBox* m_reference = nullptr;
    MediaBox* m_media = nullptr;
    EditBox* m_edits = nullptr;
};

// 'tkhd'
class TrackHeaderBox : public FullBox {
public:
    TrackHeaderBox(ByteStream* stream, uint8_t version, uint32_t flags, uint32_t trackID, uint32_t movieTimescale,
                   const TrackParams& params, BoxAllocator* allocator);
    TrackHeaderBox(BoxHeader& header, ByteStream* stream, BoxAllocator* allocator);

    void writeFields() override;
    void rewrite() override;
    void readFields() override;

    void setDuration(uint64_t duration) { m_duration = duration; }
    uint64_t duration() const { return m_duration; }
    uint32_t trackID() const { return m_trackID; }
    float width() const { return m_width; }
    float height() const { return m_height; }
    float volume() const { return m_volume; }

private:
    BoxDateTime m_creationTime;
    BoxDateTime m_modificationTime;
    uint32_t m_trackID = 0;
    uint64_t m_duration = 0;
    uint16_t m_layer = 0;
    uint16_t m_alternateGroup = 0;
    float m_volume = 0;
    uint32_t m_matrix[9] = {};
    float m_width = 0;
    float m_height = 0;
};

// 'tref'
class TrackReferenceBox : public Box {
public:
    TrackReferenceBox(ByteStream* stream, BoxAllocator* allocator) : Box(BoxType("tref"), stream, allocator) {}
    TrackReferenceBox(BoxHeader& header, ByteStream* stream, BoxAllocator* allocator);

    void addChild(Box* child) override;
    int referencesTrack(uint32_t trackID) const;

private:
    TrackReferenceTypeBox* m_hint = nullptr;
};

// The 'hint' reference list.
class TrackReferenceTypeBox : public Box {
public:
    TrackReferenceTypeBox(ByteStream* stream, const uint32_t* trackIDs, uint32_t count, BoxAllocator* allocator);
    TrackReferenceTypeBox(BoxHeader& header, ByteStream* stream, BoxAllocator* allocator);

    void writeFields() override;
    void readFields() override;

    const std::vector<uint32_t>& trackIDs() const { return m_trackIDs; }

private:
    std::vector<uint32_t> m_trackIDs;
};

// 'edts'
class EditBox : public Box {
public:
    EditBox(ByteStream* stream, uint8_t version, uint32_t capacity, BoxAllocator* allocator);
    EditBox(BoxHeader& header, ByteStream* stream, BoxAllocator* allocator);

    void addChild(Box* child) override;
    EditListBox* list() const { return m_list; }

private:
    EditListBox* m_list = nullptr;
};

struct EditListEntry {
    uint64_t segmentDuration;
    int64_t mediaTime;
    uint16_t rateInteger;
    uint16_t rateFraction;
    uint64_t startTime;
};

// 'elst': room for a fixed number of entries, rewritten in place.
class EditListBox : public FullBox {
public:
    EditListBox(ByteStream* stream, uint8_t version, uint32_t capacity, BoxAllocator* allocator);
    EditListBox(BoxHeader& header, ByteStream* stream, BoxAllocator* allocator);

    void addEdit(uint64_t segmentDuration, int64_t mediaTime, bool rate);
    void setLastDuration(uint64_t duration);
    void writeFields() override;
    void rewrite() override;
    void readFields() override;

    uint32_t entryCount() const { return m_entryCount; }
    uint32_t capacity() const { return m_capacity; }
    const std::vector<EditListEntry>& entries() const { return m_entries; }

private:
    uint32_t entrySize() const { return m_version == 1 ? 20 : 12; }
    uint64_t usedSize() const;

    uint32_t m_entryCount = 0;
    uint32_t m_capacity = 0;
    std::vector<EditListEntry> m_entries;
};

}  // namespace vlnr::z4v
