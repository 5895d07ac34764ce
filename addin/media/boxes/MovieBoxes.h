#pragma once

#include <vector>

#include "media/boxes/Box.h"
#include "media/boxes/BoxParams.h"

namespace vlnr::z4v {

// Seconds since 1904-01-01 00:00:00 UTC and calendar times.
BoxDateTime secondsToBoxDateTime(uint64_t seconds);
uint64_t boxDateTimeToSeconds(const BoxDateTime& value);

// The unity matrix of the standard: 1.0 on the diagonal.
void setUnityMatrix(uint32_t (&matrix)[9]);

// 'ftyp'
class FileTypeBox : public Box {
public:
    FileTypeBox(ByteStream* stream, uint32_t majorBrand, uint32_t minorVersion, BoxAllocator* allocator);
    FileTypeBox(BoxHeader& header, ByteStream* stream, BoxAllocator* allocator) : Box(header, stream, allocator) {}

    void addCompatibleBrand(uint32_t brand);
    void writeFields() override;
    void readFields() override;

    uint32_t majorBrand() const { return m_majorBrand; }
    uint32_t minorVersion() const { return m_minorVersion; }
    const std::vector<uint32_t>& compatibleBrands() const { return m_brands; }

private:
    uint32_t m_majorBrand = 0;
    uint32_t m_minorVersion = 0;
    std::vector<uint32_t> m_brands;
};

class MovieHeaderBox;

// 'moov'
class MovieBox : public Box {
public:
    MovieBox(ByteStream* stream, BoxAllocator* allocator) : Box(BoxType("moov"), stream, allocator) {}
    MovieBox(BoxHeader& header, ByteStream* stream, BoxAllocator* allocator);

    void addChild(Box* child) override;
    const ChildRule* getChildRules(uint32_t* count) override;

    MovieHeaderBox* header() const { return m_header; }
    const std::vector<Box*>& tracks() const { return m_tracks; }

private:
    MovieHeaderBox* m_header = nullptr;
    std::vector<Box*> m_tracks;
};

// 'mvhd'
class MovieHeaderBox : public FullBox {
public:
    MovieHeaderBox(ByteStream* stream, uint8_t version, uint32_t flags, const MovieParams& params,
                   BoxAllocator* allocator);
    MovieHeaderBox(BoxHeader& header, ByteStream* stream, BoxAllocator* allocator);

    void writeFields() override;
    void rewrite() override;
    void readFields() override;

    void setDuration(uint64_t duration) { m_duration = duration; }
    void setNextTrackID(uint32_t id) { m_nextTrackID = id; }
    uint64_t duration() const { return m_duration; }
    uint32_t timescale() const { return m_timescale; }
    uint32_t nextTrackID() const { return m_nextTrackID; }
    float rate() const { return m_rate; }
    float volume() const { return m_volume; }
    const BoxDateTime& creationTime() const { return m_creationTime; }
    const BoxDateTime& modificationTime() const { return m_modificationTime; }
    const uint32_t (&matrix() const)[9] { return m_matrix; }

private:
    BoxDateTime m_creationTime;
    BoxDateTime m_modificationTime;
    uint32_t m_timescale = 0;
    uint64_t m_duration = 0;
    float m_rate = 0;
    float m_volume = 0;
    uint32_t m_matrix[9] = {};
    uint32_t m_nextTrackID = 1;
};

// Times of the header boxes: 64 bits for version 1, else the low 32.
uint64_t readHeaderTime(ByteStream* stream, uint8_t version);
void writeHeaderTime(ByteStream* stream, uint8_t version, uint64_t value);

}  // namespace vlnr::z4v
