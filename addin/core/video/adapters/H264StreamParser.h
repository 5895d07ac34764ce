#pragma once
// Reads an H.264 stream's configuration record and turns its samples (length-prefixed NAL
// units) into start-code byte streams for the decoder behind it. Bounds-checked throughout.

#include <cstdint>
#include <vector>

class H264DataSink {
public:
    virtual ~H264DataSink() = default;
    // One parameter set with its start code; first and last mark the record's first and last.
    virtual bool OnParameterSet(const uint8_t* data, int32_t length, bool validated, bool first, bool last) = 0;
    // One NAL unit with its start code, of the sample whose presentation time is given.
    virtual bool OnNalData(int64_t timeMs, const uint8_t* data, int32_t length, bool first) = 0;
};

class H264StreamParser {
public:
    enum FeedResult : int32_t { kDone = 1, kNotConfigured = 2, kSpsMismatch = 3, kSinkFull = 4 };

    explicit H264StreamParser(H264DataSink* sink) : m_sink(sink) {}

    // record: an AVCDecoderConfigurationRecord. With validate, every SPS must parse.
    bool ParseConfigRecord(const uint8_t* record, int32_t length, bool store, bool validate);
    bool IsSameConfigRecord(const uint8_t* record, int32_t length) const;
    // The NAL units of one sample; with checkSps an SPS unlike the stored one answers kSpsMismatch.
    // A unit that carries start codes inside goes out as its parts. When the sink refuses a unit
    // the answer is kSinkFull and the next call (with the same sample) resumes at that unit.
    FeedResult FeedSample(const uint8_t* data, int32_t length, int64_t timeMs, bool checkSps);
    // A message's presentation time: its time plus the composition offset clamped to +-8000 ms.
    static int64_t PresentationTime(int32_t timestampMs, const uint8_t* payload, int32_t length);

    bool configured() const { return m_configured; }
    int32_t resumeOffset() const { return m_resumeOffset; }
    int32_t profile() const { return m_profile; }
    const std::vector<uint8_t>& record() const { return m_record; }

private:
    struct Range {
        int32_t offset;
        int32_t length;
    };
    // The parameter sets of a record; false when it is malformed.
    static bool ReadSets(const uint8_t* record, int32_t length, std::vector<Range>* sps, std::vector<Range>* pps);
    // One NAL unit to the sink, split at the start codes it holds; false when the sink refuses.
    bool SendUnit(const uint8_t* nal, int32_t length, int64_t timeMs, bool* first);

    H264DataSink* m_sink;
    std::vector<uint8_t> m_record;
    int32_t m_profile = 0;
    int32_t m_level = 0;
    int32_t m_nalLengthSize = 4;
    int32_t m_resumeOffset = 0;  // where a refused sample goes on (0: from its start)
    bool m_configured = false;
};
