#pragma once

#include <cstdint>
#include <vector>

#include "media/boxes/BoxParams.h"
#include "media/boxes/MediaDataBoxes.h"

namespace vlnr::z4v {

class Box;
class BoxAllocator;
class ByteStream;
class RootBox;
class FileTypeBox;
class MovieBox;
class MovieHeaderBox;
class MovieExtendsBox;
class MovieFragmentBox;
class TrackBox;
class TrackFragmentBox;

// The writer's record of a track.
struct TrackHandle {
    TrackBox* trak = nullptr;
    RootBox* root = nullptr;
    TrackParams params;
    std::vector<uint8_t> name;
    TrackCapacity capacity;
    uint32_t trackNumber = 0;
};

// Lays out a progressive or fragmented MP4 file from tracks, sample descriptions and timed samples.
// Nothing once written is moved: boxes are placed at fixed offsets and written again in place.
class MovieWriter {
public:
    enum State : int { kFailed = 0, kOpen = 1, kFinished = 2 };
    enum Mode : int { kFragmented = 0, kProgressive = 1 };

    // Takes the stream over; a failure while starting closes and destroys it.
    MovieWriter(const MovieParams& params, ByteStream* stream, BoxAllocator* allocator);
    virtual ~MovieWriter();
    MovieWriter(const MovieWriter&) = delete;
    MovieWriter& operator=(const MovieWriter&) = delete;

    virtual TrackHandle* addTrack(const TrackParams& params, const TrackCapacity& capacity,
                                  const uint32_t* referencedTracks, uint32_t referenceCount);
    // Takes the description over; returns its index within the track.
    virtual uint32_t addSampleDescription(uint32_t trackNumber, SampleDescription* description);
    virtual void flush();
    virtual void close();

    void selectSampleDescription(uint32_t trackNumber, uint32_t index);
    // Releases the buffer exactly once, whatever the outcome.
    void writeSample(TrackHandle* track, SampleRecord& sample, SampleBuffer& buffer);
    void noteError(uint32_t code);

    // Destroys a writer made through an allocator (operator new when it is null).
    static void destroy(MovieWriter* writer);

    int state() const { return m_state; }
    int mode() const { return m_mode; }
    size_t trackCount() const { return m_tracks.size(); }
    RootBox* root() const { return m_root; }
    MovieBox* movie() const { return m_movie; }
    uint64_t fileEnd() const { return m_fileEnd; }

private:
    struct TrackState {
        uint32_t descriptionIndex = 0;
        bool hasDescription = false;
        bool firstSampleSeen = false;
        uint64_t movieStartTime = 0;
        uint64_t timeShift = 0;
        bool inGap = false;
        uint64_t segmentStart = 0;
        bool editPending = true;
        int64_t lastDecodeTime = -1;
        uint64_t lastDuration = 1;
        uint64_t defaultDuration = 1;
        // Fragmented mode.
        bool present = false;
        uint64_t lastDurationOffset = 0;
        uint64_t lastSampleDecodeTime = 0;
        std::vector<RandomAccessEntry> randomAccess;
        size_t entriesWithOffset = 0;
        uint32_t trunNumber = 0;
        uint32_t sampleNumber = 0;
    };

    void start();
    uint32_t mediaTimescale(size_t track) const;
    uint64_t toMovie(size_t track, uint64_t mediaTime) const;
    uint64_t trackEnd(size_t track) const;
    void closeSegment(size_t track, uint64_t time);
    void closeOpenEdits();
    void updateDurations();
    void setUpFragments();
    void startFragment(const SampleRecord& sample);
    void patchPreviousDuration(size_t track, uint64_t sampleTime);
    void writeFragment();
    bool extendHintTracks();
    void writeRandomAccessIndex();
    void releaseStream();

    BoxAllocator* m_allocator;
    uint64_t m_fileEnd = 0;
    ByteStream* m_stream;
    bool m_tracksOpen = true;
    MediaDataBox* m_mdat = nullptr;
    std::vector<TrackHandle*> m_tracks;
    int m_state = kOpen;
    int m_mode = kProgressive;
    MovieParams m_params;
    RootBox* m_root = nullptr;
    FileTypeBox* m_ftyp = nullptr;
    MovieBox* m_movie = nullptr;
    MovieHeaderBox* m_mvhd = nullptr;
    MovieExtendsBox* m_mvex = nullptr;
    bool m_mvexAttached = false;
    MovieFragmentBox* m_moof = nullptr;
    std::vector<TrackBox*> m_traks;
    std::vector<TrackState> m_trackStates;
    std::vector<TrackFragmentBox*> m_trafs;
    uint32_t m_sequenceNumber = 0;
};

}  // namespace vlnr::z4v
