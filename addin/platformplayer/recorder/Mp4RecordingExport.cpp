#include "platformplayer/recorder/Mp4RecordingExport.h"

#include <cerrno>
#include <cstring>
#include <vector>

using namespace vlnr::z4v;

namespace {

constexpr uint32_t kTimescale = 1000;
constexpr uint32_t kAudioRate = 44100;
constexpr char kVideoName[] = "VideoHandler";
constexpr char kSoundName[] = "SoundHandler";

// The parameter sets of an AVC decoder configuration record; false when it is cut short.
struct AvcSets {
    uint8_t profile = 0;
    uint8_t compatibility = 0;
    uint8_t level = 0;
    uint8_t nalLengthSize = 4;
    std::vector<std::vector<uint8_t>> sps;
    std::vector<std::vector<uint8_t>> pps;
};

bool ReadSets(const uint8_t* bytes, size_t length, size_t* at, std::vector<std::vector<uint8_t>>* sets) {
    if (*at >= length) return false;
    const int count = bytes[(*at)++] & 0x1F;
    for (int i = 0; i < count; ++i) {
        if (*at + 2 > length) return false;
        const size_t n = size_t(bytes[*at]) << 8 | bytes[*at + 1];
        *at += 2;
        if (n > length - *at) return false;
        sets->emplace_back(bytes + *at, bytes + *at + n);
        *at += n;
    }
    return true;
}

bool ParseAvcRecord(const uint8_t* bytes, size_t length, AvcSets* sets) {
    if (length < 6) return false;
    sets->profile = bytes[1];
    sets->compatibility = bytes[2];
    sets->level = bytes[3];
    sets->nalLengthSize = static_cast<uint8_t>((bytes[4] & 3) + 1);
    size_t at = 5;
    return ReadSets(bytes, length, &at, &sets->sps) && ReadSets(bytes, length, &at, &sets->pps) && !sets->sps.empty() &&
           !sets->pps.empty();
}

void ReleaseCopy(void*, const uint8_t* data) { delete[] data; }

}  // namespace

Mp4RecordingExport::Mp4RecordingExport(const std::string& path, int32_t expectedVideo, int32_t expectedAudio)
    : m_stream(std::make_unique<RecordingFileStream>(path, RecordingFileStream::kWrite)),
      m_creationTime(currentBoxDateTime()), m_expectedVideo(expectedVideo), m_expectedAudio(expectedAudio) {
    if (!m_stream->IsOpen()) {
        m_error = errno != 0 ? errno : EIO;
        return;
    }
    try {
        m_movie.open(m_stream.get(),
                     fillMovieParams(false, 0, m_creationTime, m_creationTime, 1, 1, kTimescale, MediaTime{}), nullptr);
        m_open = m_movie.get() != nullptr;
        if (!m_open) Fail();
    } catch (...) {
        Fail();
    }
}

Mp4RecordingExport::~Mp4RecordingExport() { (void)Finish(); }

void Mp4RecordingExport::SetDimensions(int32_t width, int32_t height) {
    if (!m_open || m_width > 0 || width <= 0 || height <= 0) return;
    m_width = width;
    m_height = height;
    try {
        if (m_expectedVideo > 0) {
            const TrackParams params =
                fillTrackParams(BoxType("vide"), 1, kTimescale, m_creationTime, m_creationTime, MediaTime{},
                                float(width), float(height), 0, "eng", sizeof kVideoName - 1, 0);
            m_videoTrack = addTrack(m_movie, params, fillTrackCapacityParams(1, 50, 1000), uint32_t(m_expectedVideo),
                                    reinterpret_cast<const uint8_t*>(kVideoName));
        }
        if (m_expectedAudio > 0) {
            const TrackParams params = fillTrackParams(BoxType("soun"), 1, kTimescale, m_creationTime, m_creationTime,
                                                       MediaTime{}, 0, 0, 1, "eng", sizeof kSoundName - 1, 0);
            m_audioTrack = addTrack(m_movie, params, fillTrackCapacityParams(1, 10000, 10000),
                                    uint32_t(m_expectedAudio), reinterpret_cast<const uint8_t*>(kSoundName));
        }
    } catch (...) {
        Fail();
    }
}

void Mp4RecordingExport::SetVideoConfig(const uint8_t* record, int32_t length) {
    if (!m_open || m_videoTrack == nullptr || m_videoConfigured || record == nullptr || length <= 0) return;
    AvcSets sets;
    if (!ParseAvcRecord(record, size_t(length), &sets)) return;
    AvcConfigRecord avc(sets.profile, sets.compatibility, sets.level, sets.nalLengthSize, uint8_t(sets.sps.size()),
                        uint8_t(sets.pps.size()));
    for (const auto& s : sets.sps) {
        if (avc.addSequenceParameterSet(s.data(), uint32_t(s.size())) != kConfigOk) return;
    }
    for (const auto& p : sets.pps) {
        if (avc.addPictureParameterSet(p.data(), uint32_t(p.size())) != kConfigOk) return;
    }
    uint8_t* box = nullptr;
    uint32_t size = 0;
    if (buildAvcConfigBox(avc, &box, &size) != kConfigOk) return;
    try {
        const VideoDescriptionParams d =
            fillVideoDescription(BoxType("H264"), size, uint32_t(m_width), uint32_t(m_height));
        selectSampleDescription(m_movie, m_videoTrack,
                                setSampleDescription(m_movie, m_videoTrack, d, SampleBuffer{box}));
        m_videoConfigured = true;
    } catch (...) {
    }
    delete[] box;
}

void Mp4RecordingExport::SetAudioConfig(const uint8_t* config, int32_t length, int32_t channelCode) {
    if (!m_open || m_audioTrack == nullptr || m_audioConfigured || config == nullptr || length < 2) return;
    m_audioConfigured = true;
    uint8_t* box = nullptr;
    uint32_t size = 0;
    if (buildEsdsBox(EsdsConfig(config, uint32_t(length), 0, 0), &box, &size) != kConfigOk) return;
    const int configChannels = (config[1] >> 3) & 15;
    const auto channels = static_cast<uint16_t>(configChannels > 0 ? configChannels : channelCode + 1);
    try {
        const AudioDescriptionParams d = fillAudioDescription(BoxType("mp4a"), size, kAudioRate, channels, 16);
        selectSampleDescription(m_movie, m_audioTrack,
                                setSampleDescription(m_movie, m_audioTrack, d, SampleBuffer{box}));
    } catch (...) {
    }
    delete[] box;
}

bool Mp4RecordingExport::AddSample(TrackHandle* track, uint32_t handler, const uint8_t* bytes, int32_t length,
                                   bool isKeyFrame, int64_t timestamp) {
    if (!m_open || track == nullptr || bytes == nullptr || length <= 0 || timestamp < 0) return false;
    auto* copy = new uint8_t[size_t(length)];
    std::memcpy(copy, bytes, size_t(length));
    try {
        writeSample(m_movie, track, SampleBuffer{copy, nullptr, &ReleaseCopy},
                    fillSampleParams(handler, uint32_t(length), MediaTime{uint64_t(timestamp), kTimescale},
                                     isKeyFrame ? kSampleSync : kSampleOrdinary));
    } catch (...) {
        // The box library released its copy. A sample it could not write leaves no whole movie:
        // nothing more is written.
        Fail();
        return false;
    }
    if (m_stream->Error() != 0) {
        Fail();
        return false;
    }
    return true;
}

void Mp4RecordingExport::AddVideoSample(const uint8_t* bytes, int32_t length, bool isKeyFrame, int64_t timestamp) {
    if (!m_videoConfigured) return;
    if (AddSample(m_videoTrack, BoxType("vide"), bytes, length, isKeyFrame, timestamp)) ++m_videoSamples;
}

void Mp4RecordingExport::AddAudioSample(const uint8_t* bytes, int32_t length, int64_t timestamp) {
    if (!m_audioConfigured) return;
    if (AddSample(m_audioTrack, BoxType("soun"), bytes, length, true, timestamp)) ++m_audioSamples;
}

bool Mp4RecordingExport::Finish() {
    if (m_finished) return m_error == 0;
    m_finished = true;
    if (m_open) {
        m_open = false;
        try {
            m_movie.flush();
            m_movie.close();
        } catch (...) {
            if (m_error == 0) m_error = EIO;
        }
    }
    m_stream->close();
    if (m_error == 0) m_error = m_stream->Error();
    return m_error == 0;
}

void Mp4RecordingExport::Fail() {
    if (m_error == 0) m_error = m_stream->Error() != 0 ? m_stream->Error() : EIO;
    m_open = false;
}
