// Helpers of the codec tests: messages and PCM of packets, FLV and Ogg files of our message
// bodies, and FFmpeg's command-line tool run on them.
#pragma once

#include "bridge_media/AudioPacket.h"
#include "bridge_media/MediaMessages.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace codec_testing {

using TBytes = std::vector<uint8_t>;

std::unique_ptr<CAudioMessage> message(const TBytes& body);
std::vector<int16_t> pcmOf(const IAudioPacket& packet);

// An FLV file of audio tags, one per message body; `samplesPerBody` at `rate` set the timestamps.
void writeFlv(const std::filesystem::path& path, const std::vector<TBytes>& bodies,
              const std::vector<size_t>& samplesPerBody, unsigned rate);
// The bodies of the audio tags of an FLV file.
std::vector<TBytes> readFlvAudio(const std::filesystem::path& path);
// An Ogg Opus file of Opus packets of `frameSamples` each at 48000 Hz.
void writeOggOpus(const std::filesystem::path& path, const std::vector<TBytes>& packets, int channels,
                  int frameSamples);
TBytes readFile(const std::filesystem::path& path);

// `ffmpeg` with these arguments; fails the test when it does not exit with 0.
std::string runFfmpeg(const std::vector<std::string>& arguments);
// FFmpeg's decode of a file, as 16-bit samples of its own channels, with that decoder.
std::vector<int16_t> ffmpegDecode(const std::filesystem::path& path, const std::string& decoder);

}  // namespace codec_testing
