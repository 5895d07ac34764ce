#include "media/boxes/BoxParams.h"

#include <cstdio>
#include <ctime>

#include "media/boxes/Box.h"
#include "media/boxes/Z4VException.h"

namespace vlnr::z4v {

namespace {

constexpr uint16_t kFirstYear = 1904;

// A duration in the given timescale, rounded, kept to its low 32 bits as the records hold it.
uint64_t DurationIn(MediaTime time, uint32_t timescale) {
    if (time.timescale == 0) return time.value & 0xFFFFFFFF;
    const unsigned __int128 scaled =
        (static_cast<unsigned __int128>(time.value) * timescale * 2 + time.timescale) / (2u * uint64_t{time.timescale});
    return static_cast<uint64_t>(scaled) & 0xFFFFFFFF;
}

float AtMostOne(float volume) { return volume > 1.0f ? 1.0f : volume; }

}  // namespace

BoxDateTime BoxDateTime::validate(const BoxDateTime& value) {
    if (value.day < 1 || value.day > 31 || value.month < 1 || value.month > 12 || value.year < kFirstYear ||
        value.hour > 23 || value.minute > 59 || value.second > 59) {
        throwBoxErrorCode(kErrorInvalidArgument);
    }
    return value;
}

BoxDateTime currentBoxDateTime() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    if (gmtime_r(&now, &parts) == nullptr) {
        std::fputs("Invalid Argument to _gmtime64_s.", stdout);
        throwBoxErrorCode(kErrorInvalidArgument);
    }
    BoxDateTime value;
    value.day = static_cast<uint8_t>(parts.tm_mday);
    value.month = static_cast<uint8_t>(parts.tm_mon + 1);
    value.year = static_cast<uint16_t>(parts.tm_year + 1900);
    value.hour = static_cast<uint8_t>(parts.tm_hour);
    value.minute = static_cast<uint8_t>(parts.tm_min);
    value.second = static_cast<uint8_t>(parts.tm_sec > 59 ? 59 : parts.tm_sec);
    return BoxDateTime::validate(value);
}

uint64_t rescaleTime(uint64_t value, uint32_t from, uint32_t to) {
    if (from == to || from == 0 || to == 0) return value;
    // 128 bits: a long recording in a fine timescale must not wrap on the way.
    const unsigned __int128 scaled = static_cast<unsigned __int128>(value) * to + (from - 1) / 2;
    return static_cast<uint64_t>(scaled / from);
}

SampleDescription::SampleDescription(const SampleDescriptionParams& params, const uint8_t* bytes)
    : configSize(params.configSize), format(params.format), handlerType(params.handlerType) {
    setConfig(bytes, params.configSize);
}

void SampleDescription::setConfig(const uint8_t* bytes, uint32_t size) {
    configSize = size;
    config.assign(bytes, bytes + (bytes != nullptr ? size : 0));
    config.resize(size);
}

VideoSampleDescription::VideoSampleDescription(const VideoDescriptionParams& params, const uint8_t* bytes)
    : SampleDescription(params, bytes), width(params.width), height(params.height),
      horizontalResolution(params.horizontalResolution), verticalResolution(params.verticalResolution),
      frameCount(params.frameCount), depth(params.depth) {
    recordSize = kTypedSize;
}

AudioSampleDescription::AudioSampleDescription(const AudioDescriptionParams& params, const uint8_t* bytes)
    : SampleDescription(params, bytes), sampleRate(params.sampleRate), channelCount(params.channelCount),
      sampleSize(params.sampleSize) {
    recordSize = kTypedSize;
}

HintSampleDescription::HintSampleDescription(const AudioDescriptionParams& params, const uint8_t* bytes)
    : SampleDescription(params, bytes), values{params.channelCount, params.sampleSize,
                                               static_cast<uint16_t>(params.sampleRate)} {
    recordSize = kTypedSize;
}

MovieParams fillMovieParams(bool fragmented, uint8_t headerVersion, const BoxDateTime& created,
                            const BoxDateTime& modified, float rate, float volume, uint32_t timescale,
                            MediaTime duration) {
    MovieParams p;
    p.fragmented = fragmented ? 1 : 0;
    p.headerVersion = headerVersion;
    p.creationTime = created;
    p.modificationTime = modified;
    p.rate = rate;
    p.volume = AtMostOne(volume);
    p.timescale = timescale;
    p.duration = DurationIn(duration, timescale);
    return p;
}

TrackParams fillTrackParams(uint32_t handlerType, uint32_t headerFlags, uint32_t timescale, const BoxDateTime& created,
                            const BoxDateTime& modified, MediaTime duration, float width, float height, float volume,
                            const char (&language)[4], uint32_t nameLength, uint32_t options) {
    TrackParams p;
    p.handlerType = handlerType;
    p.headerFlags = headerFlags;
    p.timescale = timescale;
    p.creationTime = created;
    p.modificationTime = modified;
    p.duration = DurationIn(duration, timescale);
    p.width = width;
    p.height = height;
    p.volume = AtMostOne(volume);
    p.language = (uint32_t(uint8_t(language[0])) << 16) | (uint32_t(uint8_t(language[1])) << 8) | uint8_t(language[2]);
    p.nameLength = nameLength;
    p.options = options;
    return p;
}

TrackCapacityParams fillTrackCapacityParams(uint32_t maxDescriptions, uint32_t editCapacity, uint32_t maxConfigBytes) {
    TrackCapacityParams p;
    p.maxDescriptions = maxDescriptions;
    p.editCapacity = editCapacity;
    p.maxConfigBytes = maxConfigBytes;
    return p;
}

VideoDescriptionParams fillVideoDescription(uint32_t format, uint32_t configSize, uint32_t width, uint32_t height) {
    VideoDescriptionParams p;
    p.format = format;
    p.configSize = configSize;
    p.handlerType = BoxType("vide");
    p.width = width;
    p.height = height;
    return p;
}

AudioDescriptionParams fillAudioDescription(uint32_t format, uint32_t configSize, float sampleRate,
                                            uint16_t channelCount, uint16_t sampleSize) {
    AudioDescriptionParams p;
    p.format = format;
    p.configSize = configSize;
    p.handlerType = BoxType("soun");
    p.sampleRate = sampleRate;
    p.channelCount = channelCount;
    p.sampleSize = sampleSize;
    return p;
}

SampleParams fillSampleParams(uint32_t handlerType, uint32_t dataSize, MediaTime decodeTime, uint32_t kind,
                              uint32_t dependsOn, uint32_t isDependedOn, uint32_t redundancy) {
    SampleParams p;
    p.dataSize = dataSize;
    p.decodeTime = decodeTime.value;
    p.timescale = decodeTime.timescale;
    p.handlerType = handlerType;
    p.flags = (kind & 0xFF) | ((dependsOn & 3) << 8) | ((isDependedOn & 3) << 10) | ((redundancy & 3) << 12);
    return p;
}

}  // namespace vlnr::z4v
