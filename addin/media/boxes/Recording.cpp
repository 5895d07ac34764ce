#include "media/boxes/Recording.h"

#include <new>
#include <stdexcept>

#include "media/boxes/Box.h"
#include "media/boxes/MediaBoxes.h"
#include "media/boxes/MovieBoxes.h"
#include "media/boxes/TrackBoxes.h"
#include "media/boxes/Z4VException.h"

namespace vlnr::z4v {

namespace {

constexpr uint32_t kLargestDescriptorLength = (1u << 28) - 1;
constexpr uint8_t kMaxParameterSetsInCount = 31;

// Releases a caller's buffer when the call ends, however it ends.
class ReleaseAtEnd {
public:
    explicit ReleaseAtEnd(SampleBuffer& buffer) : m_buffer(buffer) {}
    ~ReleaseAtEnd() { m_buffer.releaseNow(); }
    ReleaseAtEnd(const ReleaseAtEnd&) = delete;
    ReleaseAtEnd& operator=(const ReleaseAtEnd&) = delete;

private:
    SampleBuffer& m_buffer;
};

MovieWriter* OpenWriter(MovieWriterHandle& movie, uint32_t code) {
    MovieWriter* writer = movie.get();
    if (writer == nullptr || writer->state() != MovieWriter::kOpen) throwBoxErrorCode(code);
    return writer;
}

// The track's timescale from its 'mdhd' and its duration from its 'tkhd', in media units.
void RefreshTrackParams(MovieWriter* writer, TrackHandle* track) {
    if (track->trak == nullptr || track->trak->media() == nullptr) return;
    const uint32_t movieTimescale = writer->movie()->header()->timescale();
    track->params.timescale = track->trak->media()->getTimescale();
    track->params.duration = rescaleTime(track->trak->getDuration(), movieTimescale, track->params.timescale);
}

// Hands the failure's code to the writer before the exception goes on.
[[noreturn]] void NoteAndRethrow(MovieWriterHandle& movie) {
    const uint32_t code = errorCodeOfException();
    if (MovieWriter* writer = movie.get()) writer->noteError(code);
    throw;
}

class ConfigWriter {
public:
    explicit ConfigWriter(uint32_t size) : m_bytes(new uint8_t[size]), m_size(size) {}
    void u8(uint32_t v) { m_bytes[m_at++] = static_cast<uint8_t>(v); }
    void u16(uint32_t v) {
        u8(v >> 8);
        u8(v);
    }
    void u24(uint32_t v) {
        u8(v >> 16);
        u16(v);
    }
    void u32(uint32_t v) {
        u16(v >> 16);
        u16(v);
    }
    void type(const char (&t)[5]) { u32(BoxType(t)); }
    void bytes(const std::vector<uint8_t>& b) {
        for (uint8_t v : b) u8(v);
    }
    // A descriptor's tag and its length in the 4-byte form, 7 bits a byte.
    void descriptor(uint8_t tag, uint32_t length) {
        u8(tag);
        u8(0x80 | ((length >> 21) & 0x7F));
        u8(0x80 | ((length >> 14) & 0x7F));
        u8(0x80 | ((length >> 7) & 0x7F));
        u8(length & 0x7F);
    }
    uint8_t* release(uint32_t* size) {
        *size = m_size;
        return m_bytes.release();
    }

private:
    std::unique_ptr<uint8_t[]> m_bytes;
    uint32_t m_size;
    uint32_t m_at = 0;
};

}  // namespace

MovieWriterHandle::MovieWriterHandle(const MovieWriterHandle& other) : m_count(other.m_count), m_cell(other.m_cell) {
    if (m_count != nullptr) ++*m_count;
}

MovieWriterHandle& MovieWriterHandle::operator=(const MovieWriterHandle& other) {
    if (this == &other || m_count == other.m_count) return *this;
    releaseMovieWriterRef(m_count, m_cell);
    m_count = other.m_count;
    m_cell = other.m_cell;
    if (m_count != nullptr) ++*m_count;
    return *this;
}

MovieWriterHandle::~MovieWriterHandle() { releaseMovieWriterRef(m_count, m_cell); }

void MovieWriterHandle::flush() {
    if (get() == nullptr) throwBoxErrorCode(kErrorNotOpen);
    get()->flush();
}

void MovieWriterHandle::close() {
    if (get() == nullptr) throwBoxErrorCode(kErrorNotOpen);
    get()->close();
}

void MovieWriterHandle::reset(MovieWriter* writer) {
    if (m_count != nullptr && *m_count == 1) {
        if (*m_cell != nullptr && *m_cell != writer) MovieWriter::destroy(*m_cell);
        *m_cell = writer;
        return;
    }
    releaseMovieWriterRef(m_count, m_cell);
    auto count = std::make_unique<uint32_t>(1);
    m_cell = new MovieWriter*(writer);
    m_count = count.release();
}

void MovieWriterHandle::open(MediaFile* file, const MovieParams& params, BoxAllocator* allocator) {
    if (params.timescale == 0) throwBoxErrorCode(kErrorZeroTimescale);
    if (file == nullptr) throwBoxErrorCode(kErrorInvalidArgument);
    auto* stream = new MediaFileStream(file);
    void* storage = nullptr;
    try {
        storage = allocator != nullptr ? allocator->allocate(sizeof(MovieWriter)) : ::operator new(sizeof(MovieWriter));
        if (storage == nullptr) throw std::bad_alloc();
    } catch (...) {
        delete stream;
        throw;
    }
    MovieWriter* writer = nullptr;
    try {
        // The writer owns the stream from here on, also when it fails to start.
        writer = new (storage) MovieWriter(params, stream, allocator);
    } catch (...) {
        if (allocator != nullptr) {
            allocator->free(storage);
        } else {
            ::operator delete(storage);
        }
        throw;
    }
    try {
        reset(writer);
    } catch (...) {
        MovieWriter::destroy(writer);
        throw;
    }
}

TrackHandle* addTrack(MovieWriterHandle& movie, const TrackParams& params, const TrackCapacityParams& capacity,
                      uint32_t maxSamples, const uint8_t* handlerName) {
    if (params.timescale == 0) throwBoxErrorCode(kErrorZeroTimescale);
    MovieWriter* writer = OpenWriter(movie, kErrorNotOpen);
    std::vector<uint8_t> name;
    if (handlerName != nullptr && params.nameLength != 0) {
        name.assign(handlerName, handlerName + params.nameLength);
        if (name.back() != 0) name.push_back(0);
    }
    TrackParams copy = params;
    copy.name = name.empty() ? nullptr : name.data();
    copy.nameLength = static_cast<uint32_t>(name.size());
    TrackCapacity limits;
    limits.params = capacity;
    limits.maxSamples = maxSamples;
    return writer->addTrack(copy, limits, nullptr, 0);
}

SampleDescriptionHandle setSampleDescription(MovieWriterHandle& movie, TrackHandle* track,
                                             const SampleDescriptionParams& params, SampleBuffer config) {
    ReleaseAtEnd release(config);
    try {
        MovieWriter* writer = OpenWriter(movie, kErrorNotOpen);
        if (track == nullptr) throwBoxErrorCode(kErrorInvalidArgument);
        RefreshTrackParams(writer, track);
        const uint32_t handler = track->params.handlerType;
        if (params.handlerType != handler) throwBoxErrorCode(kErrorWrongHandler);
        if (params.configSize != 0 && config.data == nullptr) throwBoxErrorCode(kErrorInvalidArgument);
        SampleDescription* description = nullptr;
        if (handler == BoxType("hint") && params.format == BoxType("rtmp")) {
            description = new HintSampleDescription(static_cast<const AudioDescriptionParams&>(params), config.data);
        } else if (handler == BoxType("soun")) {
            description = new AudioSampleDescription(static_cast<const AudioDescriptionParams&>(params), config.data);
        } else if (handler == BoxType("vide")) {
            description = new VideoSampleDescription(static_cast<const VideoDescriptionParams&>(params), config.data);
        } else {
            description = new SampleDescription(params, config.data);
        }
        writer->addSampleDescription(track->trackNumber, description);
        SampleDescriptionHandle handle;
        handle.description = std::shared_ptr<SampleDescription>(description, [](SampleDescription*) {});
        return handle;
    } catch (...) {
        NoteAndRethrow(movie);
    }
}

void selectSampleDescription(MovieWriterHandle& movie, TrackHandle* track, const SampleDescriptionHandle& description) {
    if (track == nullptr || !description) throwBoxErrorCode(kErrorInvalidArgument);
    MovieWriter* writer = OpenWriter(movie, kErrorNotOpen);
    writer->selectSampleDescription(track->trackNumber, description.description->index);
}

void writeSample(MovieWriterHandle& movie, TrackHandle* track, SampleBuffer data, const SampleParams& params) {
    ReleaseAtEnd release(data);
    try {
        MovieWriter* writer = OpenWriter(movie, kErrorInvalidArgument);
        if (track == nullptr) throwBoxErrorCode(kErrorInvalidArgument);
        RefreshTrackParams(writer, track);
        if (params.handlerType != track->params.handlerType) throwBoxErrorCode(kErrorWrongHandler);
        if (params.dataSize == 0 && params.kind() != kSampleEndMarker) throwBoxErrorCode(kErrorEmptySample);
        if (params.dataSize != 0 && data.data == nullptr) throwBoxErrorCode(kErrorInvalidArgument);
        SampleRecord record;
        record.params = params;
        writer->writeSample(track, record, data);
    } catch (...) {
        NoteAndRethrow(movie);
    }
}

uint32_t errorCodeOfException() {
    try {
        throw;
    } catch (const Exception& e) {
        return e.code();
    } catch (const std::bad_alloc&) {
        return kErrorOutOfMemory;
    } catch (const std::exception&) {
        return kErrorStandardException;
    } catch (...) {
        return kErrorUnknown;
    }
}

AvcConfigRecord::AvcConfigRecord(uint8_t profile, uint8_t compatibility, uint8_t level, uint8_t nalLengthSize,
                                 uint8_t maxSequenceSets, uint8_t maxPictureSets)
    : m_profile(profile), m_compatibility(compatibility), m_level(level), m_nalLengthSize(nalLengthSize),
      m_maxSequenceSets(maxSequenceSets), m_maxPictureSets(maxPictureSets) {}

uint32_t AvcConfigRecord::addSequenceParameterSet(const uint8_t* bytes, uint32_t length) {
    if (m_sequenceSets.size() >= m_maxSequenceSets) return kConfigTooManySequenceSets;
    // A set travels with a 16-bit length.
    if (length > 0xFFFF || (bytes == nullptr && length != 0)) return kConfigInvalid;
    m_sequenceSets.emplace_back(bytes, bytes + length);
    return kConfigOk;
}

uint32_t AvcConfigRecord::addPictureParameterSet(const uint8_t* bytes, uint32_t length) {
    if (m_pictureSets.size() >= m_maxPictureSets) return kConfigTooManyPictureSets;
    if (length > 0xFFFF || (bytes == nullptr && length != 0)) return kConfigInvalid;
    m_pictureSets.emplace_back(bytes, bytes + length);
    return kConfigOk;
}

uint32_t buildAvcConfigBox(const AvcConfigRecord& record, uint8_t** out, uint32_t* outSize) {
    if (out == nullptr || outSize == nullptr) return kConfigInvalid;
    if (record.m_sequenceSets.size() < record.m_maxSequenceSets) return kConfigMissingSequenceSets;
    if (record.m_pictureSets.size() < record.m_maxPictureSets) return kConfigMissingPictureSets;
    // The sequence-set count has 5 bits; the length size is 1 to 4 bytes.
    if (record.m_sequenceSets.size() > kMaxParameterSetsInCount || record.m_nalLengthSize < 1 ||
        record.m_nalLengthSize > 4) {
        return kConfigInvalid;
    }
    uint32_t size = 15;
    for (const auto& set : record.m_sequenceSets) size += 2 + static_cast<uint32_t>(set.size());
    for (const auto& set : record.m_pictureSets) size += 2 + static_cast<uint32_t>(set.size());
    ConfigWriter w(size);
    w.u32(size);
    w.type("avcC");
    w.u8(1);
    w.u8(record.m_profile);
    w.u8(record.m_compatibility);
    w.u8(record.m_level);
    w.u8(0xFC | (record.m_nalLengthSize - 1));
    w.u8(0xE0 | static_cast<uint32_t>(record.m_sequenceSets.size()));
    for (const auto& set : record.m_sequenceSets) {
        w.u16(static_cast<uint32_t>(set.size()));
        w.bytes(set);
    }
    w.u8(static_cast<uint32_t>(record.m_pictureSets.size()));
    for (const auto& set : record.m_pictureSets) {
        w.u16(static_cast<uint32_t>(set.size()));
        w.bytes(set);
    }
    *out = w.release(outSize);
    return kConfigOk;
}

EsdsConfig::EsdsConfig(const uint8_t* bytes, uint32_t length, uint32_t maxBitrate_, uint32_t averageBitrate_)
    : config(bytes, bytes + (bytes != nullptr ? length : 0)), maxBitrate(maxBitrate_), averageBitrate(averageBitrate_) {
}

uint32_t buildEsdsBox(const EsdsConfig& config, uint8_t** out, uint32_t* outSize) {
    if (out == nullptr || outSize == nullptr) return kConfigInvalid;
    const auto length = static_cast<uint64_t>(config.config.size());
    // Every descriptor length takes the 4-byte form, which holds 28 bits.
    if (length + 32 > kLargestDescriptorLength) return kConfigInvalid;
    const auto l = static_cast<uint32_t>(length);
    ConfigWriter w(l + 49);
    w.u32(l + 49);
    w.type("esds");
    w.u32(0);
    w.descriptor(0x03, l + 32);
    w.u16(0x0040);
    w.u8(0x10);
    w.descriptor(0x04, l + 18);
    w.u8(0x40);
    w.u8(0x15);
    w.u24(0x000600);
    w.u32(config.maxBitrate);
    w.u32(config.averageBitrate);
    w.descriptor(0x05, l);
    w.bytes(config.config);
    w.descriptor(0x06, 1);
    w.u8(0x02);
    *out = w.release(outSize);
    return kConfigOk;
}

}  // namespace vlnr::z4v
