#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mediasdk/demux/ElementaryStreamDemuxer.h"
#include "mediasdk/demux/PinByteStream.h"
#include "mediasdk/demux/TrackInfoLists.h"
#include "mediasdk/demux/isobox/MP4BoxParser.h"
#include "mediasdk/engine/captions/SEICaptionExtractor.h"
#include "mediasdk/kernel/Sync.h"
#include "mediasdk/kernel/Thread.h"

namespace mediasdk {

// One record of the MP4 demuxer's sample table. Durations run along the presentation's timing
// track (video when there is one): the other track's samples carry their bytes with duration 0,
// so the durations sum to the presentation's length and the sizes to all its bytes.
struct SampleRun {
    int64_t track = 0;
    int64_t size = 0;
    int64_t start = 0;     // ns, decode time
    int64_t duration = 0;  // ns
};

// What the MP4 demuxer tells of its media after a header: the picture size and the codec texts
// of the video and the audio track (empty when absent).
struct DemuxMediaInfo {
    uint32_t width = 0;
    uint32_t height = 0;
    std::string firstCodec;
    std::string secondCodec;
};

// What a receiver of the MP4 demuxer may hear beyond the samples; it implements this beside
// DemuxReceiver to hear it.
class DemuxPositionListener {
public:
    virtual ~DemuxPositionListener() = default;
    virtual void tracksFound(const demux::StreamFormat& format, const std::vector<DemuxTrackEntry>& tracks) = 0;
    // A fragment ended exactly where an indexed segment starts.
    virtual void holdTrack(int64_t offset) = 0;
    virtual void positionChanged(int64_t time, int32_t argument) = 0;
};

// Reads whole MP4 files and init + media segments through the box reader on its own thread and
// delivers the samples of the enabled tracks in file order; it can be repositioned to a time.
class MP4Demuxer : public ElementaryStreamDemuxer {
public:
    enum State : int32_t {
        kCreated = 1,
        kProbe = 3,
        kReadHeader = 4,
        kRunning = 5,
        kEnded = 7,
        kHeaderFailed = 8,
        kProbeFailed = 10,
    };
    enum Mode : int32_t { kModeRun = 2, kModePause = 3 };
    enum Result : int32_t {
        kNoSeekPoint = 19,
        kNoSegmentIndex = 61,
    };
    static constexpr uint32_t kMaxSegmentIndexEntries = 0x20000;
    // The argument of positionChanged after a seek.
    static constexpr int32_t kPositionChangedBySeek = 1;

    struct SampleDescriptor {
        int64_t decodeTime = 0;
        int64_t presentationTime = 0;
        int64_t fileOffset = 0;
        int32_t size = 0;
        int32_t kind = 0;
        uint8_t syncFlags = 0;
        bool decodeOnly = false;  // a video frame outside the track's edit
        std::vector<uint8_t> configBytes;
    };

    MP4Demuxer();
    ~MP4Demuxer() override;

    void parseHeader(ParseCompletion* completion) override;
    int32_t getState() override;
    void reset() override;
    void flush(bool) override {}
    void stop() override;
    int32_t parse(int32_t flag) override { return parseFor(flag, INT64_MAX); }
    int32_t parseFor(int32_t flag, int64_t span) override;
    bool needsHeader() override;
    int32_t getStreamFormat(demux::StreamFormat* out) override;
    void setMode(int32_t mode) override;
    bool link(PinDownstream* target) override;
    void setPeer(MediaPinPeer* peer) override;
    bool receiveData(const uint8_t* bytes, int32_t length) override;

    // Segment window of unfragmented content; for fragmented content without an anchored index,
    // drops the parser's segment index.
    void setSegment(int64_t startTime, int64_t duration);
    int32_t seekToTime(int64_t time) override;
    int32_t timeToByteOffset(int64_t* time, int64_t* offset) override;
    int32_t timeToByteOffset(int64_t* time, int64_t* offset, bool* atEnd);
    int32_t parseFromOffset(int64_t offset) override;
    int32_t getSegmentIndex(std::vector<SegmentIndexEntry>* list) override;
    // Null before the first header.
    const std::vector<DemuxTrackEntry>* getTrackInfo() const { return m_haveTrackInfo ? &m_trackInfo : nullptr; }

    // The samples of the delivered tracks of an unfragmented file (a fragmented one lists none);
    // 61 before a header was read.
    int32_t getSampleTable(std::vector<SampleRun>* runs);
    // How long an unfragmented file presents (ns): to the end of its longest delivered track, each
    // track's edit applied; 0 for a fragmented file or before a header.
    int64_t presentationLength();
    // 17 before a header of a supported kind was read.
    int32_t getMediaInformation(DemuxMediaInfo* out);

    // Samples the box reader passed over for being larger than its cap, each reported as an error.
    uint32_t oversizedReported() const { return m_oversizedReported; }

private:
    struct Lookup {
        int64_t time = 0;
        int64_t offset = 0;
        int32_t record = 0;
    };

    static void threadMain(kernel::Thread* holder, void* self);
    void startThread();
    void joinThread();
    // Asks the parse thread to end, wakes every wait it may be in and joins it.
    void abortThread();
    // The parse position, limits, mode and track information of a fresh start (under m_lock).
    void clearRunState();
    void runThread();
    void probeStep();
    void readHeaderStep();
    void deliveryStep();
    bool deliverRecord(int32_t index);
    void loadRecords();
    void dropRecords();
    void buildSeekPoints();
    int32_t lookup(int64_t time, Lookup* out);
    void endDelivery(bool signalEnd);
    void failCompletion(int32_t code);
    void reportOversized();
    // Moves a sample by its track's edit and marks or drops one outside it; false: dropped.
    bool applyEdit(const isobox::SampleInfo& info, SampleDescriptor* d) const;
    bool fragmented() const { return m_parser != nullptr && m_parser->fragmented != 0; }
    DemuxPositionListener* listener() const;

    kernel::Mutex m_lock;
    kernel::Event m_wakeEvent{false};
    kernel::Event m_headerEvent{true};
    kernel::Event m_progressEvent{true};
    kernel::Thread m_thread;
    std::atomic<bool> m_threadStarted{false};
    std::atomic<bool> m_threadEnded{true};
    std::atomic<bool> m_abortRequested{false};

    std::atomic<int32_t> m_state{kCreated};
    std::atomic<int32_t> m_mode{kModePause};
    std::unique_ptr<isobox::MP4BoxParser> m_parser;
    std::unique_ptr<PinByteStream> m_stream;
    std::vector<SampleDescriptor> m_descriptors;
    int32_t m_nextDescriptor = 0;
    std::vector<int32_t> m_audioConfigIndices;
    std::vector<int32_t> m_videoConfigIndices;
    std::vector<int32_t> m_seekPoints;
    bool m_configPending = false;
    int64_t m_timeFloor = 0;
    int64_t m_lastTime = 0;
    int64_t m_segmentStart = 0;
    int64_t m_segmentEnd = INT64_MAX;
    int64_t m_parseUntil = INT64_MAX;
    bool m_pauseAtFragmentEnd = false;
    ParseCompletion* m_completion = nullptr;
    bool m_haveTrackInfo = false;
    std::vector<DemuxTrackEntry> m_trackInfo;
    SEICaptionExtractor m_seiForwarder;
    uint32_t m_oversizedReported = 0;
};

}  // namespace mediasdk
