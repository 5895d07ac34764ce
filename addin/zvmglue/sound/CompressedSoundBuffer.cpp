#include "zvmglue/sound/CompressedSoundBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/mp3decoder/Mp3Decoder.h"
#include "core/sdoactions/Id3Reader.h"

namespace {
constexpr int32_t kFirstCapacity = 1024;
constexpr int32_t kId3v1Bytes = 128;
constexpr int32_t kId3v1Field = 30;
// The smallest data whose start is checked for a version 2 tag.
constexpr int32_t kTagCheckBytes = 13;
constexpr int32_t kMp3HeaderBytes = 4;
constexpr int32_t kMixerRate = 44100;

bool Mp3FrameAt(const uint8_t* p, int* frameBytes, int* samples, int* rate) {
    int bits = 0, channels = 0;
    if (ParseMP3FrameHeader(p, &bits, samples, rate, &channels) == 0) return false;
    *frameBytes = bits / 8;
    return true;
}

// Bytes of a version 1 field: cut at the first NUL, trailing blanks stripped.
std::string Id3v1Text(const uint8_t* p, int32_t n) {
    int32_t end = 0;
    while (end < n && p[end] != 0) ++end;
    while (end > 0 && (p[end - 1] == ' ' || p[end - 1] == '\t' || p[end - 1] == '\r' || p[end - 1] == '\n')) --end;
    return std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(end));
}
}  // namespace

CompressedSoundBuffer::~CompressedSoundBuffer() { std::free(m_data); }

bool CompressedSoundBuffer::Append(CompressedSoundData* block, const uint8_t* bytes, int32_t n, bool* tagFound) {
    *tagFound = false;
    if (n <= 0 || n > kMaxBytes - m_length) return false;
    if (m_length + n > m_capacity) {
        int64_t capacity = m_capacity == 0 ? kFirstCapacity : m_capacity;
        while (capacity < m_length + n) capacity *= 2;
        auto* grown = static_cast<uint8_t*>(std::realloc(m_data, static_cast<size_t>(capacity)));
        if (grown == nullptr) return false;
        m_data = grown;
        m_capacity = static_cast<int32_t>(capacity);
    }
    std::memcpy(m_data + m_length, bytes, static_cast<size_t>(n));
    m_length += n;
    if (block->format == 0) {
        if (m_length >= kTagCheckBytes && !m_tagChecked) {
            Id3Reader reader;
            const int32_t tag = reader.ReadHeader(m_data, m_length);
            m_tagChecked = true;
            if (tag > 0) {
                m_audioOffset = tag;
                *tagFound = reader.MajorVersion() > 2;
            }
        }
        // The search goes on where the last append left it (from the tag's end once one is found).
        const int32_t from = m_tagChecked ? std::max(m_audioOffset, m_scanPosition) : 0;
        for (int32_t at = from; at + kMp3HeaderBytes <= m_length; ++at) {
            int frameBytes = 0, samples = 0, rate = 0;
            m_scanPosition = at + 1;
            if (!Mp3FrameAt(m_data + at, &frameBytes, &samples, &rate)) continue;
            m_sourceRate = rate;
            m_audioOffset = at;
            m_scanPosition = at;
            block->format = kMp3Format;
            block->sampleCount = kUnknownSampleCount;
            break;
        }
    }
    if (block->format != 0) {
        block->data = m_data + m_audioOffset;
        block->length = m_length - m_audioOffset;
    }
    return true;
}

void CompressedSoundBuffer::ScanFrames(bool complete) {
    if (m_sourceRate == 0) return;
    while (m_scanPosition + kMp3HeaderBytes <= m_length) {
        int frameBytes = 0, samples = 0, rate = 0;
        if (Mp3FrameAt(m_data + m_scanPosition, &frameBytes, &samples, &rate) && frameBytes > 0) {
            // A frame that has not arrived whole is counted once it has.
            if (!complete && m_scanPosition + frameBytes > m_length) return;
            m_scannedSamples += samples;
            m_scanPosition += frameBytes;
        } else {
            ++m_scanPosition;
        }
    }
}

int64_t CompressedSoundBuffer::ScannedFrames(bool complete) {
    ScanFrames(complete);
    if (m_sourceRate == 0 || m_sourceRate == kMixerRate) return m_scannedSamples;
    return std::lrint(std::ceil(static_cast<double>(m_scannedSamples) * kMixerRate / m_sourceRate));
}

bool CompressedSoundBuffer::Complete(CompressedSoundData* block) {
    block->complete = 1;
    const int64_t frames = ScannedFrames(true);
    if (frames > 0) block->sampleCount = static_cast<int32_t>(std::min<int64_t>(frames, kUnknownSampleCount - 1));
    return EndsInId3v1(true);
}

bool CompressedSoundBuffer::EndsInId3v1(bool complete) const {
    return complete && m_length >= kId3v1Bytes && std::memcmp(m_data + m_length - kId3v1Bytes, "TAG", 3) == 0;
}

std::vector<std::pair<std::string, std::string>> CompressedSoundBuffer::Id3Fields(bool complete) const {
    std::vector<std::pair<std::string, std::string>> fields;
    if (m_data == nullptr) return fields;
    if (EndsInId3v1(complete)) {
        const uint8_t* v1 = m_data + m_length - kId3v1Bytes;
        fields.emplace_back("songName", Id3v1Text(v1 + 3, kId3v1Field));
        fields.emplace_back("artist", Id3v1Text(v1 + 33, kId3v1Field));
        fields.emplace_back("album", Id3v1Text(v1 + 63, kId3v1Field));
        fields.emplace_back("year", Id3v1Text(v1 + 93, 4));
        fields.emplace_back("comment", Id3v1Text(v1 + 97, v1[125] == 0 ? 28 : kId3v1Field));
        if (v1[125] == 0) fields.emplace_back("track", std::to_string(v1[126]));
        fields.emplace_back("genre", std::to_string(v1[127]));
    }
    static constexpr std::pair<const char*, const char*> kNames[] = {
        {"TALB", "album"}, {"TCON", "genre"}, {"TPE1", "artist"}, {"TIT2", "songName"},
        {"TYER", "year"},  {"TRCK", "track"}, {"COMM", "comment"}};
    Id3Reader reader;
    if (reader.ReadHeader(m_data, m_length) > 0 && reader.MajorVersion() > 2) {
        std::string id, text;
        while (reader.NextFrame(&id, &text)) {
            for (const auto& name : kNames)
                if (id == name.first) fields.emplace_back(name.second, text);
            // Comments are collected in COMM; every other frame is also kept under its id.
            fields.emplace_back(id.rfind("COMM", 0) == 0 ? "COMM" : id, text);
        }
    }
    return fields;
}
