// HE-AAC streams made from ffmpeg's half-rate LC frames by adding SBR fill elements, decoded by
// us and by ffmpeg's float and fixed-point decoders.
#include "codecs/aac/SbrBitstream.h"
#include "codecs/aac/SbrFrequencyTables.h"
#include "codecs/aac/SbrTables.h"

#include "AacBitWriter.h"
#include "AacTestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct SbrStreamCase {
    const char* name;
    const char* coreFile;
    int channels;
    bool coupling;
    uint8_t startFreq, stopFreq, freqScale, alterScale, noiseBands, limiterBands, limiterGains, interpolFreq,
        smoothingMode;
    bool sinusoids;
    int psIidMode = -1;  // parametric stereo with this iid mode (0..5), or none
    int psIccMode = 1;
};

// A deterministic pattern of small integers for envelope and noise values.
int pattern(int frame, int channel, int env, int band, int spread) {
    const unsigned h = static_cast<unsigned>(frame * 7919 + channel * 104729 + env * 31 + band * 131 + 17);
    return static_cast<int>((h * 2654435761u) >> 27) % spread;
}

class SbrPayloadWriter {
public:
    SbrPayloadWriter(const SbrStreamCase& streamCase, int coreRate) : m_case(streamCase) {
        initSbrHeader(m_header, coreRate, 1024, &m_tables);
        m_header.bs_start_freq = streamCase.startFreq;
        m_header.bs_stop_freq = streamCase.stopFreq;
        m_header.bs_freq_scale = streamCase.freqScale;
        m_header.bs_alter_scale = streamCase.alterScale;
        m_header.bs_noise_bands = streamCase.noiseBands;
        m_valid = deriveSbrFrequencyTables(m_header) == 0;
    }
    bool valid() const { return m_valid; }
    const SbrFrequencyTables& tables() const { return m_tables; }

    // sbr_extension_data of one frame (without the extension type).
    void write(AacBitWriter& w, int frame) const {
        w.put(1, 1);  // bs_header_flag
        w.put(1, 1);  // bs_amp_res: 3.0 dB unless one FIXFIX envelope forces 1.5 dB
        w.put(m_case.startFreq, 4);
        w.put(m_case.stopFreq, 4);
        w.put(0, 3);  // bs_xover_band
        w.put(0, 2);
        w.put(1, 1);
        w.put(1, 1);
        w.put(m_case.freqScale, 2);
        w.put(m_case.alterScale, 1);
        w.put(m_case.noiseBands, 2);
        w.put(m_case.limiterBands, 2);
        w.put(m_case.limiterGains, 2);
        w.put(m_case.interpolFreq, 1);
        w.put(m_case.smoothingMode, 1);

        const int numEnv = frame % 3 == 0 ? 1 : 2;
        const int freqRes = frame % 2;
        const int numNoise = numEnv == 1 ? 1 : 2;
        const bool pair = m_case.channels == 2;
        w.put(0, 1);  // bs_data_extra
        if (pair) w.put(m_case.coupling ? 1 : 0, 1);
        auto grid = [&] {
            w.put(0, 2);  // FIXFIX
            w.put(numEnv == 1 ? 0 : 1, 2);
            w.put(freqRes, 1);
        };
        grid();
        if (pair && !m_case.coupling) grid();
        const int channels = pair ? 2 : 1;
        for (int c = 0; c < channels; ++c) {
            w.put(0, 1);                     // first envelope in frequency
            if (numEnv == 2) w.put(1, 1);    // second in time
            w.put(0, 1);                     // first noise floor in frequency
            if (numNoise == 2) w.put(1, 1);  // second in time
        }
        const int invfChannels = pair && !m_case.coupling ? 2 : 1;
        for (int c = 0; c < invfChannels; ++c)
            for (int q = 0; q < m_tables.nQ; ++q) w.put(static_cast<uint32_t>((frame + q + c) % 4), 2);
        const int bands = freqRes ? m_tables.nHigh : m_tables.nLow;
        const bool fine = numEnv == 1;  // one FIXFIX envelope: 1.5 dB steps
        auto envelope = [&](int c, bool balance) {
            const int tBook = (fine ? kSbrTEnv15 : kSbrTEnv30) + (balance ? 2 : 0);
            const int fBook = tBook + 1;
            const int scale = fine ? 2 : 1;
            int previous = 0;
            for (int e = 0; e < numEnv; ++e) {
                for (int b = 0; b < bands; ++b) {
                    const int v =
                        balance ? scale * (10 + pattern(frame, c, e, b, 5)) : scale * (15 + pattern(frame, c, e, b, 8));
                    if (e == 0) {
                        if (b == 0)
                            w.put(static_cast<uint32_t>(v), (balance ? 5 : 6) + (fine ? 1 : 0));
                        else
                            code(w, fBook, v - previous);
                        previous = v;
                    } else {
                        const int v0 = balance ? scale * (10 + pattern(frame, c, 0, b, 5))
                                               : scale * (15 + pattern(frame, c, 0, b, 8));
                        code(w, tBook, v - v0);
                    }
                }
            }
        };
        auto noise = [&](int c, bool balance) {
            int previous = 0;
            for (int n = 0; n < numNoise; ++n)
                for (int q = 0; q < m_tables.nQ; ++q) {
                    const int v = balance ? 10 + pattern(frame, c, 7 + n, q, 5) : 5 + pattern(frame, c, 7 + n, q, 8);
                    if (n == 0) {
                        if (q == 0)
                            w.put(static_cast<uint32_t>(v), 5);
                        else
                            code(w, balance ? kSbrFEnvBal30 : kSbrFEnv30, v - previous);
                        previous = v;
                    } else {
                        const int v0 = balance ? 10 + pattern(frame, c, 7, q, 5) : 5 + pattern(frame, c, 7, q, 8);
                        code(w, balance ? kSbrTNoiseBal30 : kSbrTNoise30, v - v0);
                    }
                }
        };
        auto harmonics = [&](int c) {
            const bool on = m_case.sinusoids && (frame / 4 + c) % 2 == 1;
            w.put(on ? 1 : 0, 1);
            if (!on) return;
            for (int i = 0; i < m_tables.nHigh; ++i) w.put(i == 3 + c || i == m_tables.nHigh - 2 ? 1 : 0, 1);
        };
        if (pair && m_case.coupling) {
            envelope(0, false);
            noise(0, false);
            envelope(1, true);
            noise(1, true);
        } else {
            for (int c = 0; c < channels; ++c) envelope(c, false);
            for (int c = 0; c < channels; ++c) noise(c, false);
        }
        for (int c = 0; c < channels; ++c) harmonics(c);
        if (m_case.psIidMode < 0) {
            w.put(0, 1);  // bs_extended_data
            return;
        }
        AacBitWriter ps;
        writeParametricStereo(ps, frame);
        const int count = (2 + ps.bitCount() + 7) / 8;
        w.put(1, 1);
        if (count < 15) {
            w.put(static_cast<uint32_t>(count), 4);
        } else {
            w.put(15, 4);
            w.put(static_cast<uint32_t>(count - 15), 8);
        }
        w.put(2, 2);  // EXTENSION_ID_PS
        for (int i = 0; i < ps.bitCount(); ++i) w.put((ps.bytes()[i / 8] >> (7 - i % 8)) & 1u, 1);
        for (int i = 2 + ps.bitCount(); i < count * 8; ++i) w.put(0, 1);
    }

    // ps_data: a header every frame, one or two fixed envelopes (the second coded in time).
    void writeParametricStereo(AacBitWriter& w, int frame) const {
        static constexpr int kBands[3] = {10, 20, 34};
        const bool fine = m_case.psIidMode >= 3;
        const int iidBands = kBands[m_case.psIidMode % 3], iccBands = kBands[m_case.psIccMode % 3];
        w.put(1, 1);  // enable_ps_header
        w.put(1, 1);
        w.put(static_cast<uint32_t>(m_case.psIidMode), 3);
        w.put(1, 1);
        w.put(static_cast<uint32_t>(m_case.psIccMode), 3);
        w.put(0, 1);  // enable_ext
        w.put(0, 1);  // FIX borders
        const int numEnv = frame % 2 ? 2 : 1;
        w.put(static_cast<uint32_t>(numEnv), 2);
        const int limit = fine ? 15 : 7;
        auto iid = [&](int e, int b) {
            return std::clamp(pattern(frame, 3, e, b, 2 * limit + 1) - limit, -limit, limit) / 2;
        };
        auto icc = [&](int e, int b) { return pattern(frame, 4, e, b, 8); };
        for (int e = 0; e < numEnv; ++e) {
            w.put(e, 1);  // the second envelope in time
            const int book = fine ? (e ? kPsIidDtFine : kPsIidDfFine) : (e ? kPsIidDt : kPsIidDf);
            for (int b = 0; b < iidBands; ++b)
                code(w, book, e ? iid(e, b) - iid(0, b) : iid(e, b) - (b ? iid(e, b - 1) : 0));
        }
        for (int e = 0; e < numEnv; ++e) {
            w.put(e, 1);
            const int book = e ? kPsIccDt : kPsIccDf;
            for (int b = 0; b < iccBands; ++b)
                code(w, book, e ? icc(e, b) - icc(0, b) : icc(e, b) - (b ? icc(e, b - 1) : 0));
        }
    }

private:
    static void code(AacBitWriter& w, int book, int delta) {
        const SbrHuffmanData& d = kSbrHuffmanBooks[book];
        const int index = delta + d.offset;
        ASSERT_TRUE(index >= 0 && index < d.count);
        w.put(d.codes[index], d.lengths[index]);
    }

    SbrStreamCase m_case;
    SbrHeader m_header;
    SbrFrequencyTables m_tables;
    bool m_valid = false;
};

// The part of one channel of an interleaved signal above a quarter of the sample rate (above the
// core's band): a 63-tap windowed-sinc high-pass.
std::vector<float> highBand(const std::vector<float>& x, int channels, int channel) {
    constexpr int kTaps = 63;
    constexpr double kPi = 3.14159265358979323846;
    double h[kTaps];
    for (int i = 0; i < kTaps; ++i) {
        const int n = i - kTaps / 2;
        const double lowpass = n == 0 ? 0.5 : std::sin(kPi * 0.5 * n) / (kPi * n);
        const double window =
            0.42 - 0.5 * std::cos(2 * kPi * i / (kTaps - 1)) + 0.08 * std::cos(4 * kPi * i / (kTaps - 1));
        h[i] = ((n == 0 ? 1.0 : 0.0) - lowpass) * window;
    }
    const size_t frames = x.size() / static_cast<size_t>(channels);
    std::vector<float> y(frames);
    for (size_t t = 0; t < frames; ++t) {
        double sum = 0;
        for (int i = 0; i < kTaps; ++i)
            if (t >= static_cast<size_t>(i)) sum += h[i] * x[(t - i) * channels + channel];
        y[t] = static_cast<float>(sum);
    }
    return y;
}

double energyDb(const std::vector<float>& x) {
    double e = 0;
    for (float v : x) e += double(v) * v;
    return 10 * std::log10(e / static_cast<double>(x.size() ? x.size() : 1) + 1e-30);
}

int bitAt(const std::vector<uint8_t>& bytes, size_t bit) { return (bytes[bit / 8] >> (7 - bit % 8)) & 1; }

// Rewrites every ADTS frame of an LC stream: its END element is replaced by a fill element with the
// frame's SBR payload, then END. ffmpeg's encoder pads the block with zero bits after END, so the
// last one bit of the block ends it.
std::vector<uint8_t> addSbrToAdts(const std::vector<uint8_t>& lc, const SbrPayloadWriter& writer) {
    std::vector<uint8_t> out;
    size_t pos = 0;
    int frame = 0;
    while (pos + 7 <= lc.size()) {
        const uint8_t* h = lc.data() + pos;
        const size_t length = ((h[3] & 3u) << 11) | (h[4] << 3) | (h[5] >> 5);
        if (h[0] != 0xFF || (h[1] & 0xF6) != 0xF0 || length < 8 || pos + length > lc.size()) return {};
        const std::vector<uint8_t> block(h + 7, h + length);
        size_t last = block.size() * 8;
        while (last > 0 && !bitAt(block, last - 1)) --last;
        if (last < 3 || !bitAt(block, last - 2) || !bitAt(block, last - 3)) return {};
        const size_t end = last - 3;
        AacBitWriter w;
        for (size_t i = 0; i < end; ++i) w.put(static_cast<uint32_t>(bitAt(block, i)), 1);
        AacBitWriter sbr;
        sbr.put(13, 4);  // EXT_SBR_DATA
        writer.write(sbr, frame);
        const int count = (sbr.bitCount() + 7) / 8;
        w.put(6, 3);  // FIL
        if (count < 15) {
            w.put(static_cast<uint32_t>(count), 4);
        } else {
            w.put(15, 4);
            w.put(static_cast<uint32_t>(count - 14), 8);
        }
        const int sbrBits = sbr.bitCount();
        for (int i = 0; i < count * 8; ++i) w.put(i < sbrBits ? static_cast<uint32_t>(bitAt(sbr.bytes(), i)) : 0u, 1);
        w.put(7, 3);  // END
        std::vector<uint8_t> header(h, h + 7);
        const size_t total = 7 + w.bytes().size();
        header[3] = static_cast<uint8_t>((header[3] & 0xFC) | ((total >> 11) & 3));
        header[4] = static_cast<uint8_t>((total >> 3) & 0xFF);
        header[5] = static_cast<uint8_t>(((total & 7) << 5) | (header[5] & 0x1F));
        out.insert(out.end(), header.begin(), header.end());
        out.insert(out.end(), w.bytes().begin(), w.bytes().end());
        pos += length;
        ++frame;
    }
    return out;
}

std::string writeTemporary(const std::string& name, const std::vector<uint8_t>& bytes) {
    const char* tmp = std::getenv("TMPDIR");
    const std::string path =
        std::string(tmp ? tmp : "/tmp") + "/sbrpeer_" + std::to_string(::getpid()) + "_" + name + ".aac";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

// The HE-AAC stream of a case: ffmpeg's LC core file with our SBR payloads.
std::vector<uint8_t> heStream(const SbrStreamCase& streamCase) {
    const std::vector<uint8_t> lc = readTestFile(aacTestDataPath(streamCase.coreFile));
    const SbrPayloadWriter writer(streamCase, 22050);
    if (lc.empty() || !writer.valid()) return {};
    return addSbrToAdts(lc, writer);
}

// Interleaved samples our decoder holds back for the SBR stage's delay beyond the first frame:
// 1069 a channel, 853 more once parametric stereo made the pair.
size_t sbrHeldBack(const SbrStreamCase& streamCase, int outputs) {
    return static_cast<size_t>(outputs) * (streamCase.psIidMode >= 0 ? 1069 + 853 : 1069);
}

class SbrPeerTest : public ::testing::TestWithParam<SbrStreamCase> {};

TEST_P(SbrPeerTest, MatchesFfmpegAtTwiceTheCoreRate) {
    const SbrStreamCase& streamCase = GetParam();
    const std::vector<uint8_t> he = heStream(streamCase);
    ASSERT_FALSE(he.empty());
    const std::string path = writeTemporary(streamCase.name, he);

    const int outputs = streamCase.psIidMode >= 0 ? 2 : streamCase.channels;
    // ffmpeg gives mono SBR streams two equal channels (room for parametric stereo): left is kept.
    auto peerDecode = [&](const char* decoder) {
        std::vector<float> s = ffmpegDecodeFloat(path, outputs, decoder);
        if (outputs == 1)
            for (size_t i = 0; 2 * i + 1 < s.size(); ++i) s[i] = s[2 * i];
        if (outputs == 1) s.resize(s.size() / 2);
        return s;
    };
    const std::vector<float> peer = peerDecode("aac");
    const std::vector<float> peerFixed = peerDecode("aac_fixed");
    // Pairs complex, as ffmpeg's decoders process them (the real-valued variant is compared below).
    DecodedStream ours = decodeAdtsFile(he, outputs, 1);
    std::remove(path.c_str());
    ASSERT_EQ(ours.error, 0) << ours.errorText;
    EXPECT_EQ(ours.channels, outputs);
    EXPECT_EQ(ours.sampleRate, 44100);
    ASSERT_FALSE(peer.empty());
    const size_t frame = 2048 * static_cast<size_t>(outputs);
    // Our first frame and the SBR delay after it are held back; ffmpeg's are left out of the
    // comparison.
    ASSERT_EQ(ours.frames * frame, peer.size()) << "frame counts differ";
    const size_t skipped = frame + sbrHeldBack(streamCase, outputs);
    ASSERT_EQ(ours.samples.size() + skipped, peer.size());
    std::vector<float> reference(peer.begin() + static_cast<long>(skipped), peer.end());
    std::vector<float> mine = ours.samples;
    for (float& v : mine) v /= 32768.0f;
    const double snr = snrDb(reference, mine);
    // ffmpeg's float and fixed-point decoders agree with each other to 80-83 dB overall and 58-83 dB
    // in the regenerated band on the SBR streams (not with parametric stereo, where the fixed one
    // differs by far): ours must agree with the float one as well overall and to 60 dB in the band.
    std::vector<float> fixed;
    if (peerFixed.size() == peer.size()) fixed.assign(peerFixed.begin() + static_cast<long>(skipped), peerFixed.end());
    RecordProperty("snr_db", std::to_string(snr));
    if (!fixed.empty()) RecordProperty("ffmpeg_float_vs_fixed_db", std::to_string(snrDb(reference, fixed)));
    EXPECT_GE(snr, 80.0) << streamCase.name;
    // The regenerated band on its own: present, and matching.
    double loudestHigh = -300;
    for (int c = 0; c < outputs; ++c) {
        const std::vector<float> peerHigh = highBand(reference, outputs, c);
        const std::vector<float> ourHigh = highBand(mine, outputs, c);
        loudestHigh = std::max(loudestHigh, energyDb(peerHigh));
        const double highSnr = snrDb(peerHigh, ourHigh);
        RecordProperty("high_band_snr_db_" + std::to_string(c), std::to_string(highSnr));
        if (!fixed.empty())
            RecordProperty("ffmpeg_high_band_float_vs_fixed_db_" + std::to_string(c),
                           std::to_string(snrDb(peerHigh, highBand(fixed, outputs, c))));
        EXPECT_GE(highSnr, 60.0) << streamCase.name << " channel " << c;
    }
    EXPECT_GT(loudestHigh, energyDb(reference) - 40.0);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, SbrPeerTest,
    // name, core, channels, coupling, start, stop, freq scale, alter scale, noise bands,
    // limiter bands, limiter gains, interpolation, smoothing mode, sinusoids,
    ::testing::Values(
        SbrStreamCase{"mono", "lc_mono_22k.aac", 1, false, 5, 8, 2, 1, 2, 2, 2, 1, 0, false},
        SbrStreamCase{"mono_sines_one_limiter", "lc_mono_22k.aac", 1, false, 5, 9, 1, 0, 1, 0, 3, 1, 1, true},
        SbrStreamCase{"pair", "lc_stereo_22k.aac", 2, false, 7, 6, 3, 1, 3, 3, 0, 0, 0, true},
        SbrStreamCase{"coupled_pair", "lc_stereo_22k.aac", 2, true, 5, 9, 2, 1, 2, 1, 1, 1, 0, true},
        // then the iid and icc modes of parametric stereo
        SbrStreamCase{"parametric_stereo", "lc_mono_22k.aac", 1, false, 5, 8, 2, 1, 2, 2, 2, 1, 0, false, 1, 1},
        SbrStreamCase{"parametric_stereo_10_bands", "lc_mono_22k.aac", 1, false, 5, 8, 2, 1, 2, 2, 2, 1, 1, true, 0, 0},
        // ffmpeg renders 34-band parameters with 34 bands where ours maps them to 20: only 10 and 20
        // are compared.
        SbrStreamCase{"parametric_stereo_fine", "lc_mono_22k.aac", 1, false, 5, 8, 2, 1, 2, 2, 2, 1, 0, false, 4, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// One channel below `cutoff` (cycles per sample): a 255-tap windowed-sinc low-pass.
std::vector<float> lowBand(const std::vector<float>& x, int channels, int channel, double cutoff) {
    constexpr int kTaps = 255;
    constexpr double kPi = 3.14159265358979323846;
    double h[kTaps];
    for (int i = 0; i < kTaps; ++i) {
        const int n = i - kTaps / 2;
        const double lowpass = n == 0 ? 2 * cutoff : std::sin(2 * kPi * cutoff * n) / (kPi * n);
        h[i] =
            lowpass * (0.42 - 0.5 * std::cos(2 * kPi * i / (kTaps - 1)) + 0.08 * std::cos(4 * kPi * i / (kTaps - 1)));
    }
    const size_t frames = x.size() / static_cast<size_t>(channels);
    std::vector<float> y(frames);
    for (size_t t = 0; t < frames; ++t) {
        double sum = 0;
        for (int i = 0; i < kTaps; ++i)
            if (t >= static_cast<size_t>(i)) sum += h[i] * x[(t - i) * channels + channel];
        y[t] = static_cast<float>(sum);
    }
    return y;
}

// Energies in dB of one channel per block of 512 samples (Hann window) and band of 8 DFT bins
// (689 Hz at 44.1 kHz, two QMF bands): [block][band].
std::vector<std::vector<double>> bandEnergies(const std::vector<float>& x, int channels, int channel) {
    constexpr int kBlock = 512, kBins = 8;
    constexpr double kPi = 3.14159265358979323846;
    std::vector<double> cosTable(kBlock), sinTable(kBlock), window(kBlock);
    for (int n = 0; n < kBlock; ++n) {
        cosTable[n] = std::cos(2 * kPi * n / kBlock);
        sinTable[n] = std::sin(2 * kPi * n / kBlock);
        window[n] = 0.5 - 0.5 * std::cos(2 * kPi * (n + 0.5) / kBlock);
    }
    const size_t frames = x.size() / static_cast<size_t>(channels);
    std::vector<std::vector<double>> out;
    std::vector<double> block(kBlock);
    for (size_t start = 0; start + kBlock <= frames; start += kBlock) {
        for (int n = 0; n < kBlock; ++n) block[n] = window[n] * x[(start + n) * channels + channel];
        std::vector<double> bands(kBlock / 2 / kBins, 0.0);
        for (int bin = 0; bin < kBlock / 2; ++bin) {
            double re = 0, im = 0;
            for (int n = 0; n < kBlock; ++n) {
                const int phase = (bin * n) % kBlock;
                re += block[n] * cosTable[phase];
                im -= block[n] * sinTable[phase];
            }
            bands[bin / kBins] += re * re + im * im;
        }
        for (double& e : bands) e = 10 * std::log10(e + 1e-20);
        out.push_back(bands);
    }
    return out;
}

class SbrLowPowerPeerTest : public ::testing::TestWithParam<SbrStreamCase> {};

// Channel pairs run real-valued by default: the regenerated band differs from ffmpeg's complex
// decoding in its fine structure (the real bank's aliasing), not in its band energies, and the
// band below the crossover passes as the complex banks pass it.
TEST_P(SbrLowPowerPeerTest, KeepsTheBandEnergiesOfFfmpegsComplexDecoding) {
    const SbrStreamCase& streamCase = GetParam();
    const std::vector<uint8_t> he = heStream(streamCase);
    ASSERT_FALSE(he.empty());
    const SbrPayloadWriter writer(streamCase, 22050);
    const std::string path = writeTemporary(std::string("lp_") + streamCase.name, he);
    const std::vector<float> peer = ffmpegDecodeFloat(path, 2, "aac");
    const std::vector<float> peerFixed = ffmpegDecodeFloat(path, 2, "aac_fixed");
    std::remove(path.c_str());
    DecodedStream ours = decodeAdtsFile(he, 2);
    ASSERT_EQ(ours.error, 0) << ours.errorText;
    const size_t skipped = 2 * 2048 + sbrHeldBack(streamCase, 2);
    ASSERT_EQ(ours.samples.size() + skipped, peer.size());
    const std::vector<float> reference(peer.begin() + static_cast<long>(skipped), peer.end());
    std::vector<float> fixed;
    if (peerFixed.size() == peer.size()) fixed.assign(peerFixed.begin() + static_cast<long>(skipped), peerFixed.end());
    std::vector<float> mine = ours.samples;
    for (float& v : mine) v /= 32768.0f;

    const int kx = writer.tables().kx, upper = writer.tables().upperBand;
    for (int c = 0; c < 2; ++c) {
        // Below the crossover, two QMF bands clear of it.
        const double cutoff = (kx - 2) / 128.0;
        const double lowSnr = snrDb(lowBand(reference, 2, c, cutoff), lowBand(mine, 2, c, cutoff));
        RecordProperty("low_band_snr_db_" + std::to_string(c), std::to_string(lowSnr));
        EXPECT_GE(lowSnr, 60.0) << "channel " << c;

        // The regenerated band's energies per block and two-QMF-band band, where the peer's are
        // within 50 dB of its loudest: the mean and the largest long-term difference.
        const auto ref = bandEnergies(reference, 2, c), got = bandEnergies(mine, 2, c);
        const auto refFixed = fixed.empty() ? ref : bandEnergies(fixed, 2, c);
        double loudest = -300;
        for (const auto& b : ref)
            for (int band = kx / 2; band < upper / 2; ++band) loudest = std::max(loudest, b[band]);
        double sum = 0, sumFixed = 0;
        int count = 0;
        double worstLongTerm = 0;
        for (int band = kx / 2; band < upper / 2; ++band) {
            double eRef = 0, eGot = 0;
            for (size_t b = 0; b < ref.size(); ++b) {
                eRef += std::pow(10.0, ref[b][band] / 10);
                eGot += std::pow(10.0, got[b][band] / 10);
                if (ref[b][band] < loudest - 50) continue;
                sum += std::abs(ref[b][band] - got[b][band]);
                sumFixed += std::abs(ref[b][band] - refFixed[b][band]);
                ++count;
            }
            worstLongTerm = std::max(worstLongTerm, std::abs(10 * std::log10(eGot / eRef)));
        }
        ASSERT_GT(count, 0);
        RecordProperty("mean_band_db_" + std::to_string(c), std::to_string(sum / count));
        RecordProperty("ffmpeg_float_vs_fixed_mean_band_db_" + std::to_string(c), std::to_string(sumFixed / count));
        RecordProperty("worst_long_term_band_db_" + std::to_string(c), std::to_string(worstLongTerm));
        // Measured 2.2-3.3 dB mean and 2.4-3.8 dB long-term (the real bank's uncancelled aliasing
        // between bands of unequal gains adds energy); ffmpeg's float and fixed decoders agree to
        // 0.001 dB. A lost factor of two in the real energies alone moves the long term by 3 dB.
        EXPECT_LE(sum / count, 4.0) << "channel " << c;
        EXPECT_LE(worstLongTerm, 4.5) << "channel " << c;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, SbrLowPowerPeerTest,
    ::testing::Values(SbrStreamCase{"pair", "lc_stereo_22k.aac", 2, false, 7, 6, 3, 1, 3, 3, 0, 0, 0, true},
                      SbrStreamCase{"coupled_pair", "lc_stereo_22k.aac", 2, true, 5, 9, 2, 1, 2, 1, 1, 1, 0, true},
                      SbrStreamCase{"pair_interpolated_no_sines", "lc_stereo_22k.aac", 2, false, 5, 8, 2, 1, 2, 2, 2, 1,
                                    1, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
