// FFmpeg as the independent peer: its command-line tool decodes what our Nellymoser and Opus
// encoders write (in FLV and Ogg files made here) back into the tone we coded, and our MP3 and
// Nellymoser decoders give what it gives for the files it encodes.
#include "bridge_codecs/AudioDecoder.h"
#include "bridge_codecs/AudioEncoder.h"
#include "bridge_codecs/Mp3Decompressor.h"
#include "bridge_codecs/NellyCompressor.h"

#include "CodecTestSupport.h"
#include "audio_base/testing/Tones.h"
#include "testpeers/tempdirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

using namespace codec_testing;

namespace {
constexpr double kToneHz = 1000;
constexpr double kAmplitude = 0.5;
// What FFmpeg's sine source plays.
constexpr double kFfmpegSineAmplitude = 0.125;
constexpr size_t kMicrophoneBlockMs = 20;

struct TEncoded {
  std::vector<TBytes> bodies;
  std::vector<size_t> samples;  // codec-rate frames per body
};

// One second of a 1 kHz tone from a microphone in `mode`, fed in 20 ms blocks as the microphone
// extension does, keeping what is not used yet.
TEncoded encodeTone(TAudioCodec codec, const TMicrophoneMode& mode) {
  auto encoder = IAudioEncoder::createEncoder(codec);
  EXPECT_TRUE(encoder->init(mode));
  const unsigned rate = rateFromIndex(mode.rateIndex);
  const unsigned channels = mode.stereo ? 2 : 1;
  const auto pcm = audio_testing::toInt16(audio_testing::tone(kToneHz, rate, rate, kAmplitude), channels);
  const auto& base = static_cast<CAudioEncoder&>(*encoder);
  const unsigned codecRate = rateFromIndex(base.codecMode().rateIndex);
  const size_t block = rate / (1000 / kMicrophoneBlockMs) * channels;
  TEncoded encoded;
  std::vector<int16_t> pending;
  CBuffer<std::byte> out(0);
  for (size_t at = 0; at < pcm.size(); at += block) {
    pending.insert(pending.end(), pcm.begin() + static_cast<long>(at),
                   pcm.begin() + static_cast<long>(std::min(at + block, pcm.size())));
    while (size_t used = encoder->encode({reinterpret_cast<const std::byte*>(pending.data()), pending.size() * 2}, out)) {
      const auto* b = reinterpret_cast<const uint8_t*>(out.data());
      encoded.bodies.emplace_back(b, b + out.unread());
      encoded.samples.push_back(used / 2 / channels * codecRate / rate);
      pending.erase(pending.begin(), pending.begin() + static_cast<long>(used / 2));
    }
  }
  return encoded;
}

// The tone is the strongest frequency below Nyquist's; and has `amplitude` unless that is 0.
void expectTone(const std::vector<int16_t>& pcm, unsigned channels, unsigned rate, const std::string& what,
                double amplitude = kAmplitude) {
  ASSERT_GT(pcm.size(), rate / 2 * channels) << what;
  for (unsigned c = 0; c < channels; ++c) {
    const auto signal = audio_testing::toDouble(pcm.data() + c, pcm.size() - c, channels);
    const double highest = std::min(8000.0, rate / 2.0 - 10);
    EXPECT_NEAR(audio_testing::strongestFrequency(signal, rate, 100, highest, 10), kToneHz, 10) << what;
    if (amplitude > 0) EXPECT_NEAR(audio_testing::toneAmplitude(signal, kToneHz, rate), amplitude, amplitude / 5) << what;
  }
}

std::vector<int16_t> decodeAll(IAudioDecoder& decoder, const std::vector<TBytes>& bodies, unsigned* rate = nullptr,
                               unsigned* channels = nullptr) {
  std::vector<int16_t> pcm;
  for (const TBytes& b : bodies) {
    const auto packet = decoder.decode(*message(b));
    if (!packet) continue;
    if (rate != nullptr) *rate = packet->rate();
    if (channels != nullptr) *channels = packet->channels();
    const auto part = pcmOf(*packet);
    pcm.insert(pcm.end(), part.begin(), part.end());
  }
  return pcm;
}

int maxDifference(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
  int most = 0;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) most = std::max(most, std::abs(a[i] - b[i]));
  return most;
}
}  // namespace

TEST(FfmpegPeerTest, FfmpegDecodesOurNellymoserInFlv) {
  quenth::testpeers::TempDirectory folder("nelly");
  for (int32_t rateIndex : {0, 1, 2, 3, 4}) {
    const TEncoded encoded = encodeTone(kAudioNelly, {rateIndex, false, 16});
    const unsigned codecRate = rateFromIndex(std::min(rateIndex, 2));
    const auto path = folder.Path() / ("tone" + std::to_string(rateIndex) + ".flv");
    writeFlv(path, encoded.bodies, encoded.samples, codecRate);
    const auto pcm = ffmpegDecode(path, "nellymoser");
    expectTone(pcm, 1, codecRate, "nellymoser from " + std::to_string(rateFromIndex(rateIndex)) + " Hz");
    // Up to one 2048-byte unit of the second stays in the encoder's input.
    EXPECT_LE(pcm.size(), codecRate + CNellyCompressor::kBlockPcmBytes);
    EXPECT_GE(pcm.size(), codecRate - CNellyCompressor::kRawAudioLen);
  }
}

TEST(FfmpegPeerTest, FfmpegDecodesOurOpusInOgg) {
  quenth::testpeers::TempDirectory folder("opus");
  for (const TMicrophoneMode mode : {TMicrophoneMode{3, false, 16}, TMicrophoneMode{3, true, 16},
                                     TMicrophoneMode{2, false, 16}, TMicrophoneMode{1, true, 16}}) {
    const TEncoded encoded = encodeTone(kAudioOpus, mode);
    const int channels = mode.stereo ? 2 : 1;
    std::vector<TBytes> packets;
    for (const TBytes& b : encoded.bodies) {
      ASSERT_GT(b.size(), 1u);
      EXPECT_EQ(b[0], mode.stereo ? 0xCF : 0xCE);
      packets.emplace_back(b.begin() + 1, b.end());
    }
    EXPECT_EQ(packets.size(), 25u);  // one second of 40 ms frames
    const auto path = folder.Path() / ("tone" + std::to_string(mode.rateIndex) + std::to_string(channels) + ".ogg");
    writeOggOpus(path, packets, channels, 1920);
    const auto pcm = ffmpegDecode(path, "opus");  // FFmpeg's own Opus decoder, not libopus
    expectTone(pcm, static_cast<unsigned>(channels), 48000,
               "opus from " + std::to_string(rateFromIndex(mode.rateIndex)) + " Hz x" + std::to_string(channels));
  }
}

TEST(FfmpegPeerTest, OurMp3DecodeEqualsFfmpegs) {
  quenth::testpeers::TempDirectory folder("mp3");
  struct Case {
    unsigned rate;
    int channels;
    int header;
    double amplitude;  // FFmpeg spreads a mono source over two channels at -3 dB
  } cases[] = {{44100, 1, 0x2E, kFfmpegSineAmplitude},
               {22050, 2, 0x2B, kFfmpegSineAmplitude / std::sqrt(2.0)},
               {48000, 1, 0x2E, kFfmpegSineAmplitude}};
  for (const auto& c : cases) {
    const auto path = folder.Path() / ("tone" + std::to_string(c.rate) + ".mp3");
    runFfmpeg({"-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=" + std::to_string(c.rate) + ":duration=1", "-ac",
               std::to_string(c.channels), "-c:a", "libmp3lame", "-b:a", "64k", "-write_xing", "0", "-id3v2_version",
               "0", path.string()});
    const TBytes file = readFile(path);
    ASSERT_GT(file.size(), 1000u);
    // Messages of an odd size, so that frames span messages.
    std::vector<TBytes> bodies;
    for (size_t at = 0; at < file.size(); at += 417) {
      TBytes b = {static_cast<uint8_t>(c.header)};
      b.insert(b.end(), file.begin() + static_cast<long>(at), file.begin() + static_cast<long>(std::min(at + 417, file.size())));
      bodies.push_back(std::move(b));
    }
    auto decoder = IAudioDecoder::createDecoder(CSoundDescriptor(c.header));
    unsigned rate = 0;
    unsigned channels = 0;
    const auto ours = decodeAll(*decoder, bodies, &rate, &channels);
    EXPECT_EQ(rate, c.rate);  // the frames' own rate, though 48000 Hz has no header code
    EXPECT_EQ(channels, static_cast<unsigned>(c.channels));
    const auto theirs = ffmpegDecode(path, "mp3");
    // The last frame waits for the next frame's start, which never comes.
    const size_t frameSamples = (c.rate >= 32000 ? 1152u : 576u) * static_cast<size_t>(c.channels);
    ASSERT_GE(ours.size() + frameSamples, theirs.size()) << c.rate;
    ASSERT_LE(ours.size(), theirs.size());
    EXPECT_LE(maxDifference(ours, theirs), 1) << c.rate;
    expectTone(ours, channels, rate, "mp3 " + std::to_string(c.rate), c.amplitude);
  }
}

TEST(FfmpegPeerTest, DamagedMp3FramesAreSkipped) {
  quenth::testpeers::TempDirectory folder("mp3bad");
  const auto path = folder.Path() / "tone.mp3";
  runFfmpeg({"-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=44100:duration=1", "-c:a", "libmp3lame",
             "-write_xing", "0", "-id3v2_version", "0", path.string()});
  TBytes file = readFile(path);
  auto decoder = IAudioDecoder::createDecoder(CSoundDescriptor(0x2E));
  TBytes garbage(700, 0xFF);
  garbage[0] = 0x2E;
  decoder->decode(*message(garbage));
  TBytes rest = {0x2E};
  rest.insert(rest.end(), file.begin(), file.end());
  const auto packet = decoder->decode(*message(rest));
  ASSERT_NE(packet, nullptr);
  EXPECT_TRUE(static_cast<CMp3Decompressor&>(*decoder).isOpen());
  EXPECT_GT(packet->sampleCount(), 40000u);
}

TEST(FfmpegPeerTest, OurNellymoserDecodeEqualsFfmpegs) {
  quenth::testpeers::TempDirectory folder("nellydec");
  for (unsigned rate : {11025u, 22050u, 44100u, 8000u, 16000u}) {
    const auto path = folder.Path() / ("tone" + std::to_string(rate) + ".flv");
    runFfmpeg({"-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=" + std::to_string(rate) + ":duration=1", "-c:a",
               "nellymoser", "-f", "flv", path.string()});
    const auto bodies = readFlvAudio(path);
    ASSERT_FALSE(bodies.empty());
    auto decoder = IAudioDecoder::createDecoder(CSoundDescriptor(bodies[0][0]));
    ASSERT_NE(decoder, nullptr) << rate;
    unsigned packetRate = 0;
    const auto ours = decodeAll(*decoder, bodies, &packetRate);
    EXPECT_EQ(packetRate, rate);
    const auto theirs = ffmpegDecode(path, "nellymoser");
    ASSERT_EQ(ours.size(), theirs.size()) << rate;
    // FFmpeg rounds its float samples times 32768; we truncate times 32767. (Its encoder's level
    // at 8000 and 16000 Hz is its own, so only the frequency is checked.)
    EXPECT_LE(maxDifference(ours, theirs), 2) << rate;
    expectTone(ours, 1, rate, "nellymoser " + std::to_string(rate), 0);
  }
}
