#include "AacTestSupport.h"

#include "codecs/aac/AacDecoder.h"

#include "testpeers/runprogram.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

std::string aacTestDataPath(const std::string& name) {
    const char* dir = std::getenv("QUENTH_TEST_DATA");
    if (!name.empty() && name[0] == '/') return name;
    return std::string(dir ? dir : "data") + "/" + name;
}

std::vector<uint8_t> readTestFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

DecodedStream decodeAdtsFile(const std::vector<uint8_t>& bytes, int channels, int sbrMode) {
    DecodedStream out;
    AacDecoder decoder;
    AacDecoderParams params{6, channels, 1, 0};
    if ((out.error = decoder.SetParams(&params)) != 0) {
        out.errorText = "SetParams";
        return out;
    }
    if ((out.error = decoder.SetSbrProcessingMode(sbrMode)) != 0) {
        out.errorText = "SetSbrProcessingMode";
        return out;
    }
    AacStreamConfig config;
    config.configData = bytes.data();
    config.configLength = static_cast<int32_t>(bytes.size());
    if ((out.error = decoder.SetConfig(&config)) != 0) {
        out.errorText = "SetConfig";
        return out;
    }
    AacStreamFormat format{0, config.objectType, config.sampleRate, config.channelConfig};
    if ((out.error = decoder.SetFormat(&format)) != 0) {
        out.errorText = "SetFormat";
        return out;
    }
    AacInputBuffer input{bytes.data(), 0, static_cast<int32_t>(bytes.size()), static_cast<int32_t>(bytes.size())};
    std::vector<uint8_t> pcm(0x60000);
    for (;;) {
        AacFrameInfo frame;
        const int32_t before = input.offset;
        const int rc = decoder.ParseFrame(&input, &frame);
        if (rc == 1) break;
        if (rc == -1 && input.offset > before) {
            ++out.crcFailures;
            continue;
        }
        if (rc != 0) {
            out.error = rc;
            out.errorText = "ParseFrame at byte " + std::to_string(input.offset);
            return out;
        }
        AacOutputBuffer output{pcm.data(), 0, 0, static_cast<int32_t>(pcm.size())};
        AacPcmInfo info;
        if ((out.error = decoder.DecodeFrame(&output, &info)) != 0) {
            out.errorText = "DecodeFrame";
            return out;
        }
        ++out.frames;
        out.channels = info.channels;
        out.sampleRate = info.sampleRate;
        const size_t count = static_cast<size_t>(output.used) / sizeof(float);
        const size_t old = out.samples.size();
        out.samples.resize(old + count);
        if (count > 0) std::memcpy(out.samples.data() + old, pcm.data(), count * sizeof(float));
    }
    return out;
}

std::vector<float> ffmpegDecodeFloat(const std::string& path, int channels, const char* decoder) {
    using namespace std::chrono_literals;
    std::vector<std::string> args = {"/usr/bin/ffmpeg", "-v", "error", "-c:a", decoder, "-i", path};
    (void)channels;
    args.insert(args.end(), {"-f", "f32le", "-"});
    const quenth::testpeers::ProgramResult r = quenth::testpeers::RunProgram(args, 60s);
    std::vector<float> samples(r.output.size() / sizeof(float));
    if (r.exit_code == 0)
        std::memcpy(samples.data(), r.output.data(), samples.size() * sizeof(float));
    else
        samples.clear();
    return samples;
}

std::vector<float> faadDecodeFloat(const std::string& path) {
    using namespace std::chrono_literals;
    const quenth::testpeers::ProgramResult r =
        quenth::testpeers::RunProgram({"/usr/bin/faad", "-q", "-w", "-f", "2", "-b", "4", path}, 60s);
    std::vector<float> samples(r.output.size() / sizeof(float));
    if (r.exit_code == 0)
        std::memcpy(samples.data(), r.output.data(), samples.size() * sizeof(float));
    else
        samples.clear();
    return samples;
}

double snrDb(const std::vector<float>& reference, const std::vector<float>& test) {
    double signal = 0, noise = 0;
    const size_t n = std::min(reference.size(), test.size());
    for (size_t i = 0; i < n; ++i) {
        signal += double(reference[i]) * reference[i];
        const double d = double(reference[i]) - test[i];
        noise += d * d;
    }
    if (noise == 0) return 200;
    return 10 * std::log10(signal / noise);
}

int maxPcm16Difference(const std::vector<float>& reference, const std::vector<float>& test) {
    auto to16 = [](float v) {
        const long s = std::lrint(v * 32768.0f);
        return s > 32767 ? 32767L : (s < -32768 ? -32768L : s);
    };
    long worst = 0;
    const size_t n = std::min(reference.size(), test.size());
    for (size_t i = 0; i < n; ++i) worst = std::max(worst, std::labs(to16(reference[i]) - to16(test[i])));
    return static_cast<int>(worst);
}
