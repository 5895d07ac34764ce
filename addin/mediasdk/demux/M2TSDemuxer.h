#pragma once

#include <atomic>
#include <cstdint>

#include "mediasdk/demux/ElementaryStreamDemuxer.h"
#include "mediasdk/demux/TrackInfoLists.h"
#include "mediasdk/engine/captions/SEICaptionExtractor.h"
#include "mediasdk/kernel/Array.h"
#include "mediasdk/kernel/Sync.h"
#include "mediasdk/kernel/Thread.h"

namespace mediasdk {

// The PES packet being collected on one PID.
struct PesBuffer {
    explicit PesBuffer(int32_t pid) : pid(pid) {}
    ByteAccumulator bytes;
    int32_t pid;
    int32_t lastCounter = -1;
};

struct ProgramStream {
    int32_t streamType;
    int32_t pid;
};

// A NAL unit of the access unit being collected, by offset from the video accumulator's start.
struct NalRef {
    int32_t type;
    int32_t offset;
    int32_t length;
};

struct AccessUnit {
    int64_t pts = 0;
    bool key = false;
    kernel::Array<NalRef> nals;
    void clear() {
        pts = 0;
        key = false;
        nals.clear();
    }
};

// A PSI section being put together from the packets of one PID.
struct SectionCollector {
    static constexpr int32_t kMaxSection = 1024;  // 3 header bytes + the largest PAT/PMT length
    uint8_t bytes[kMaxSection];
    int32_t have = 0;
    int32_t lastCounter = -1;
    bool active = false;
};

// Reads an MPEG-2 transport stream pushed into it in blocks: PAT and PMT, per-PID PES packets,
// their timestamps, and hands the payloads of the selected audio, the video and the timed
// metadata streams to the frame parsers and the access-unit builder.
class M2TSDemuxer : public ElementaryStreamDemuxer {
public:
    enum State : int32_t {
        kIdle = 1,
        kHeaderRead = 3,
        kReadingHeader = 4,
        kParsing = 5,
        kEnded = 7,
        kCancelled = 8,
        kSourceFailed = 9,
        kAborted = 11,
    };
    enum Mode : int32_t { kModeRun = 2, kModePause = 3 };
    // Without delimiters an access unit is collected until the end of the data; past this many
    // bytes it is dropped and reported instead.
    static constexpr int32_t kMaxAccessUnitBytes = 8 * 1024 * 1024;

    M2TSDemuxer();
    ~M2TSDemuxer() override;

    void parseHeader(ParseCompletion* completion) override;
    int32_t getState() override { return m_state; }
    void setTrackPreferences(TrackPreferences* preferences) override { m_trackPreferences = preferences; }
    void reset() override;
    void flush(bool discard) override;
    void stop() override;
    int32_t parse(int32_t flag) override;
    int32_t parseFor(int32_t flag, int64_t span) override;
    bool hasPendingData() override;
    bool needsHeader() override { return !m_pmtKnown; }
    bool link(PinDownstream* target) override;
    bool receiveData(const uint8_t* bytes, int32_t length) override;
    void setMode(int32_t mode) override;
    int32_t getStreamFormat(demux::StreamFormat* out) override;

    void cancelParse() { m_state = kCancelled; }
    // Completes the PES packets held at the end of the data, and the access unit they end. At
    // the end of a segment (endOfStream false) a packet that is not whole yet stays for the next
    // segment; the complete ones and the last picture are delivered now, not with the next
    // segment's data, which a dropped batch would take with it.
    void flushPes(bool endOfStream);
    void completePes(int32_t pid);
    int32_t selectAudioTrack(int32_t index);
    bool isElementaryPid(int32_t pid) const;
    // The track lists; this demuxer fills none of them and empties them at every program map.
    TrackInfoLists& getTrackInfo() { return m_trackInfo; }

    int32_t selectedAudioPid() const { return m_selectedAudioPid; }
    int32_t pmtPid() const { return m_pmtPid; }
    int32_t programNumber() const { return m_programNumber; }
    uint32_t programStreamCount() const { return m_programStreams.count(); }
    const ProgramStream& programStream(uint32_t i) const { return m_programStreams[i]; }
    // For tests of the bound on delimiter-less access units.
    void setAccessUnitLimit(int32_t bytes) { m_accessUnitLimit = bytes; }

private:
    static void threadMain(kernel::Thread* holder, void* self);
    int32_t pump(int32_t flag);
    // Parses the packets in [p, p + n); answers the count of unconsumed bytes at the end.
    int32_t parsePackets(const uint8_t* p, int32_t n);
    // Parses the held packets while a whole one is held and parsing moves on.
    void parseHeldPackets();
    // Answers false when parsing stops before this packet; sets *falseSync for a bad header.
    bool parsePacket(const uint8_t* p, bool* falseSync);
    void psiPacket(int32_t pid, bool start, int32_t counter, const uint8_t* payload, int32_t n);
    void collectSection(SectionCollector& c, const uint8_t* bytes, int32_t n, int32_t* taken, int32_t pid);
    void parsePat(const uint8_t* s, int32_t n);
    void parsePmt(const uint8_t* s, int32_t n);
    void pesPacket(int32_t pid, bool start, int32_t counter, const uint8_t* payload, int32_t n);
    // true when accepted.
    bool parsePes(PesBuffer& buffer, int32_t streamType);
    PesBuffer* findPes(int32_t pid);
    int32_t streamTypeOf(int32_t pid) const;
    void freePesBuffers();
    void clearVideo();
    void finalFlush();
    void addVideoPayload(int64_t pts, const uint8_t* payload, int32_t length, int32_t streamType);
    void emitAccessUnit(int32_t streamType);

    SEICaptionExtractor m_seiForwarder;
    TrackInfoLists m_trackInfo;
    enum EndMode : int32_t { kNotEnded = 0, kStreamEnd = 1, kSegmentEnd = 2 };
    int32_t m_endOfStreamMode = kNotEnded;
    int64_t m_firstPts = 0;
    int64_t m_lastPts = 0;
    bool m_firstPtsPending = true;
    bool m_audioSeen = false;
    bool m_videoSeen = false;
    kernel::Array<PesBuffer*> m_pesBuffers;
    int32_t m_programNumber = 0;
    int32_t m_pmtPid = 0;
    bool m_pmtKnown = false;
    kernel::Array<ProgramStream> m_programStreams;
    ByteAccumulator m_packetAccumulator{188};
    ByteAccumulator m_videoAccumulator;
    AccessUnit* m_accessUnit = nullptr;
    int32_t m_selectedAudioPid = 0;
    int32_t m_networkPid = 0;
    kernel::Thread m_thread;
    kernel::Event m_wakeEvent{true};
    std::atomic<bool> m_threadRunning{false};
    std::atomic<bool> m_threadStarted{false};  // started and not joined yet
    std::atomic<int32_t> m_mode{kModePause};
    TrackPreferences* m_trackPreferences = nullptr;
    std::atomic<int32_t> m_state{kIdle};
    // Parse calls running on a caller's thread: a stop from elsewhere leaves their audio bytes to
    // them, and the call that ends empties them. The count and that emptying are under the lock,
    // so a stop never empties the bytes while a parse starts or ends beside it.
    kernel::Mutex m_parseCountLock;
    int32_t m_activeParses = 0;
    struct ParseScope;

    bool m_pmtParsed = false;
    SectionCollector m_patSection;
    SectionCollector m_pmtSection;
    // Where the search for the end of the NAL unit being collected resumes.
    int32_t m_nalSearchFrom = 0;
    int32_t m_accessUnitLimit = kMaxAccessUnitBytes;
};

}  // namespace mediasdk
