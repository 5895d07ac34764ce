#include "platformplayer/recorder/TempRecordingConversion.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platformplayer/recorder/AacRecordingEncoder.h"
#include "platformplayer/recorder/H264RecordingClient.h"
#include "platformplayer/recorder/H264RecordingEncoder.h"
#include "platformplayer/recorder/Mp4RecordingExport.h"
#include "platformplayer/recorder/RecordingTempFile.h"
#include "testpeers/runprogram.h"
#include "testpeers/tempdirectory.h"

namespace {

using quenth::testpeers::RunProgram;
using quenth::testpeers::TempDirectory;
using Bytes = std::vector<uint8_t>;

// ffprobe's packets: "stream_index codec_type pts_time flags" lines, streams first.
std::string Probe(const std::string& path, const std::string& entries) {
    const auto r = RunProgram({"/usr/bin/ffprobe", "-v", "error", "-show_entries", entries, "-of", "csv=p=0", path},
                              std::chrono::seconds(60));
    EXPECT_EQ(r.exit_code, 0) << r.Describe();
    return r.output;
}

int CountLines(const std::string& text, const std::string& containing) {
    std::istringstream in(text);
    int n = 0;
    for (std::string line; std::getline(in, line);) n += line.find(containing) != std::string::npos;
    return n;
}

const Bytes kSps = {0x67, 0x42, 0xC0, 0x1E, 0xDA, 0x02};
const Bytes kPps = {0x68, 0xCE, 0x3C, 0x80};

Bytes AvcRecord() {
    Bytes r = {1, 0x42, 0xC0, 0x1E, 0xFF, 0xE1, 0, uint8_t(kSps.size())};
    r.insert(r.end(), kSps.begin(), kSps.end());
    r.insert(r.end(), {1, 0, uint8_t(kPps.size())});
    r.insert(r.end(), kPps.begin(), kPps.end());
    return r;
}

// The recorder's side of the encoders: their output into the intermediate file.
class TempFileClient : public H264RecordingClient {
public:
    explicit TempFileClient(RecordingTempFile* file) : m_file(file) {}
    bool WriteVideoConfig(const uint8_t* bytes, int32_t length) override {
        return m_file->Write(kTempVideoConfig, bytes, length, false, 0);
    }
    bool WriteVideoSample(const uint8_t* bytes, int32_t length, bool key, int64_t timestamp) override {
        const bool ok = m_file->Write(kTempVideoSample, bytes, length, key, timestamp);
        samples.fetch_add(1);
        return ok;
    }
    std::atomic<int> samples{0};

private:
    RecordingTempFile* m_file;
};

TEST(TempRecordingConversion, EncodedRecordingBecomesAnMp4ThatFfprobeReads) {
    constexpr int kWidth = 64;
    constexpr int kHeight = 48;
    constexpr int kFrames = 30;
    constexpr int kInterval = 10;
    TempDirectory dir("mp4rec");
    RecordingTempFile temp;
    ASSERT_TRUE(temp.Create(dir.Path().string(), kWidth, kHeight));
    struct stat info {};
    ASSERT_EQ(stat(temp.path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    TempFileClient client(&temp);
    uint8_t config[8];
    int configLength = sizeof config;
    auto audio = AacRecordingEncoder::Open(1, 16, 44100, config, &configLength);
    ASSERT_NE(audio, nullptr);
    ASSERT_TRUE(temp.Write(kTempAudioConfig, config, configLength, false, 0));
    int audioFrames = 0;
    {
        H264RecordingEncoder video(&client);
        H264RecordingSettings settings;
        settings.width = kWidth;
        settings.height = kHeight;
        settings.keyFrameInterval = kInterval;
        ASSERT_TRUE(video.Configure(settings));
        std::vector<int16_t> pcm(2205);  // 50 ms of sound per frame
        for (int i = 0; i < kFrames; ++i) {
            Bytes frame(kWidth * kHeight * 4, uint8_t(i * 8));
            while (!video.Submit(std::move(frame), i * 50)) std::this_thread::yield();
            while (client.samples.load() < i + 1) std::this_thread::yield();
            for (size_t s = 0; s < pcm.size(); ++s) pcm[s] = int16_t(8000 * std::sin(double(i * 2205 + s) * 0.1425));
            ASSERT_TRUE(audio->PutSamples(reinterpret_cast<const uint8_t*>(pcm.data()), pcm.size() * 2));
            Bytes out;
            while (const int n = audio->Available()) {
                out.resize(size_t(n));
                ASSERT_TRUE(audio->Take(out.data(), n));
                ASSERT_TRUE(
                    temp.Write(kTempAudioSample, out.data(), n, false, int64_t(audioFrames++) * 1024 * 1000 / 44100));
            }
        }
        video.WaitForEnd();
    }
    ASSERT_TRUE(temp.Close());
    EXPECT_EQ(temp.header().counts[kTempVideoSample - 1], kFrames);
    EXPECT_EQ(temp.header().counts[kTempAudioSample - 1], audioFrames);

    const std::string mp4 = (dir.Path() / "out.mp4").string();
    ConversionProgress progress;
    ConvertTempRecording(temp.path(), mp4, &progress);
    EXPECT_EQ(progress.state.load(), kConversionDone);
    EXPECT_EQ(progress.tempPosition.load(), progress.tempSize.load());
    EXPECT_FALSE(std::filesystem::exists(temp.path()));  // the pass removes the intermediate file

    const std::string streams = Probe(mp4, "stream=codec_name,width,height,channels,sample_rate");
    EXPECT_NE(streams.find("h264,64,48"), std::string::npos) << streams;
    EXPECT_NE(streams.find("aac,44100,1"), std::string::npos) << streams;
    const std::string packets = Probe(mp4, "packet=stream_index,pts,flags");
    int video = 0;
    int keys = 0;
    int sound = 0;
    std::istringstream in(packets);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("0,", 0) == 0) {
            ++video;
            if (line.find("K") != std::string::npos) ++keys;
        } else {
            ++sound;
        }
    }
    EXPECT_EQ(video, kFrames);
    EXPECT_EQ(keys, kFrames / kInterval);
    EXPECT_EQ(sound, audioFrames);
    // The timestamps stay at timescale 1000: frame 1 at 50 ms.
    EXPECT_EQ(CountLines(packets, "0,50,"), 1) << packets;
    const auto decode =
        RunProgram({"/usr/bin/ffmpeg", "-v", "error", "-i", mp4, "-f", "null", "-"}, std::chrono::seconds(60));
    EXPECT_EQ(decode.exit_code, 0) << decode.Describe();
    EXPECT_EQ(decode.errors, "");
}

std::string WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path.string();
}

Bytes Header(int32_t width, int32_t height, std::array<int32_t, 4> counts) {
    RecordingTempHeader h;
    h.width = width;
    h.height = height;
    for (int i = 0; i < 4; ++i) h.counts[i] = counts[size_t(i)];
    const auto* p = reinterpret_cast<const uint8_t*>(&h);
    return Bytes(p, p + sizeof h);
}

Bytes Record(int32_t kind, const Bytes& payload, uint8_t key = 0, int64_t timestamp = 0, int32_t length = -1) {
    RecordingTempRecord r;
    r.kind = kind;
    r.length = length >= 0 ? length : int32_t(payload.size());
    r.keyFlag = key;
    r.timestamp = timestamp;
    const auto* p = reinterpret_cast<const uint8_t*>(&r);
    Bytes out(p, p + sizeof r);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(TempRecordingConversion, DamagedAndUnusualFilesEndInTheirStates) {
    TempDirectory dir("mp4rec");
    const Bytes slice = {0, 0, 0, 3, 0x65, 0x88, 0x84};
    struct Case {
        const char* name;
        Bytes file;
        int32_t state;
        int videoPackets;  // -1: no video stream
    };
    const Case cases[] = {
        {"header only", Header(64, 48, {0, 0, 0, 0}), kConversionDone, -1},
        {"samples",
         Header(64, 48, {1, 2, 0, 0}) + Record(1, AvcRecord()) + Record(2, slice, 1, 0) + Record(2, slice, 0, 1500),
         kConversionDone, 2},
        {"second config ignored",
         Header(64, 48, {2, 1, 0, 0}) + Record(1, AvcRecord()) + Record(1, {1, 2, 3}) + Record(2, slice, 1, 0),
         kConversionDone, 1},
        {"unknown kind",
         Header(64, 48, {1, 2, 0, 0}) + Record(1, AvcRecord()) + Record(7, {9, 9}) + Record(2, slice, 1, 0) +
             Record(2, slice, 0, 40),
         kConversionFailed, 2},
        {"last record cut short",
         Header(64, 48, {1, 2, 0, 0}) + Record(1, AvcRecord()) + Record(2, slice, 1, 0) +
             Record(2, slice, 0, 40, int32_t(slice.size()) + 5),
         kConversionFailed, 1},
        {"length beyond the file",
         Header(64, 48, {1, 1, 0, 0}) + Record(1, AvcRecord()) + Record(2, slice, 1, 0) +
             Record(2, {}, 0, 40, 0x7FFFFFFF),
         kConversionFailed, 1},
        {"no header", Bytes{1, 2, 3}, kConversionFailed, -2},
    };
    for (const Case& c : cases) {
        const std::string temp = WriteFile(dir.Path() / "temp", c.file);
        const std::string mp4 = (dir.Path() / "out.mp4").string();
        std::filesystem::remove(mp4);
        ConversionProgress progress;
        ConvertTempRecording(temp, mp4, &progress);
        EXPECT_EQ(progress.state.load(), c.state) << c.name;
        EXPECT_FALSE(std::filesystem::exists(temp)) << c.name;
        if (c.videoPackets == -2) continue;
        const std::string packets = Probe(mp4, "packet=stream_index,pts");
        EXPECT_EQ(CountLines(packets, "0,"), std::max(c.videoPackets, 0)) << c.name << "\n" << packets;
        if (std::string(c.name) == "samples") EXPECT_NE(packets.find("0,1500"), std::string::npos) << packets;
    }
    ConversionProgress missing;
    ConvertTempRecording((dir.Path() / "none").string(), (dir.Path() / "x.mp4").string(), &missing);
    EXPECT_EQ(missing.state.load(), kConversionFailed);
}

TEST(Mp4RecordingExport, TracksFollowTheExpectedCountsAndTheFirstUsableSize) {
    TempDirectory dir("mp4rec");
    const std::string path = (dir.Path() / "audio.mp4").string();
    {
        Mp4RecordingExport out(path, 0, 5);
        out.SetDimensions(0, 480);
        EXPECT_FALSE(out.HasAudioTrack());
        out.SetDimensions(640, 480);
        EXPECT_TRUE(out.HasAudioTrack());
        EXPECT_FALSE(out.HasVideoTrack());
        const Bytes record = AvcRecord();
        out.SetVideoConfig(record.data(), int32_t(record.size()));
        const uint8_t slice[] = {0, 0, 0, 1, 0x65};
        out.AddVideoSample(slice, sizeof slice, true, 0);
        EXPECT_EQ(out.videoSamples(), 0);
        const uint8_t config[] = {0x12, 0x08};
        out.SetAudioConfig(config, sizeof config, 1);
        const uint8_t frame[] = {0x21, 0x10, 0x04, 0x60, 0x8C, 0x1C};
        for (int i = 0; i < 5; ++i) out.AddAudioSample(frame, sizeof frame, i * 23);
        EXPECT_EQ(out.audioSamples(), 5);
        out.Finish();
    }
    EXPECT_EQ(Probe(path, "stream=codec_type,codec_name"), "aac,audio\n");
    EXPECT_EQ(CountLines(Probe(path, "packet=stream_index"), "0"), 5);
}

// Files may grow only this far while the scope lives (SIGXFSZ ignored, so a write past the
// limit fails with EFBIG as on a full disk); the old limit comes back after.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &m_before);
        m_signal = std::signal(SIGXFSZ, SIG_IGN);
        rlimit tight = m_before;
        tight.rlim_cur = bytes;
        m_set = setrlimit(RLIMIT_FSIZE, &tight) == 0;
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_before);
        std::signal(SIGXFSZ, m_signal);
    }
    bool set() const { return m_set; }

private:
    rlimit m_before{};
    void (*m_signal)(int) = nullptr;
    bool m_set = false;
};

// An MP4 that cannot be written whole (a file-size limit below its size): the pass fails with the
// reason, the cut file is not left as if it were a movie, and the intermediate file stays whole
// for a later pass.
TEST(TempRecordingConversion, AnMp4ThatCannotBeWrittenKeepsTheIntermediateFile) {
    TempDirectory dir("mp4rec");
    const Bytes slice = {0, 0, 0, 3, 0x65, 0x88, 0x84};
    const Bytes file =
        Header(64, 48, {1, 2, 0, 0}) + Record(1, AvcRecord()) + Record(2, slice, 1, 0) + Record(2, slice, 0, 40);
    const std::string temp = WriteFile(dir.Path() / "temp", file);
    const std::string mp4 = (dir.Path() / "out.mp4").string();
    ConversionProgress progress;
    {
        FileSizeLimit limit(64);
        ASSERT_TRUE(limit.set());
        ConvertTempRecording(temp, mp4, &progress);
    }
    EXPECT_EQ(progress.state.load(), kConversionFailed);
    EXPECT_TRUE(progress.tempKept.load());
    EXPECT_NE(progress.reason.find("File too large"), std::string::npos) << progress.reason;
    EXPECT_NE(progress.reason.find(temp), std::string::npos) << progress.reason;
    ASSERT_TRUE(std::filesystem::exists(temp));
    EXPECT_EQ(std::filesystem::file_size(temp), file.size());
    EXPECT_FALSE(std::filesystem::exists(mp4));

    // Converted again where there is room, it is the whole recording.
    ConversionProgress again;
    ConvertTempRecording(temp, mp4, &again);
    EXPECT_EQ(again.state.load(), kConversionDone);
    EXPECT_EQ(CountLines(Probe(mp4, "packet=stream_index,pts"), "0,"), 2);
}

// The intermediate file under a file-size limit: the record that does not fit is cut off again,
// nothing more is written, and what came before converts.
TEST(RecordingTempFile, ARecordThatDoesNotFitLeavesTheRecordsBeforeIt) {
    TempDirectory dir("mp4rec");
    RecordingTempFile temp;
    ASSERT_TRUE(temp.Create(dir.Path().string(), 64, 48));
    const Bytes record = AvcRecord();
    const Bytes slice(200, 0x65);
    ASSERT_TRUE(temp.Write(kTempVideoConfig, record.data(), int32_t(record.size()), false, 0));
    ASSERT_TRUE(temp.Write(kTempVideoSample, slice.data(), int32_t(slice.size()), true, 0));
    const auto written = static_cast<rlim_t>(std::filesystem::file_size(temp.path()));
    bool third = true;
    int error = 0;
    {
        FileSizeLimit limit(written + 100);  // room for a record header, not its payload
        ASSERT_TRUE(limit.set());
        third = temp.Write(kTempVideoSample, slice.data(), int32_t(slice.size()), false, 40);
        error = temp.WriteError();
    }
    EXPECT_FALSE(third);
    EXPECT_EQ(error, EFBIG);
    // Nothing more after a failed record, even with room again.
    EXPECT_FALSE(temp.Write(kTempVideoSample, slice.data(), int32_t(slice.size()), false, 80));
    EXPECT_EQ(std::filesystem::file_size(temp.path()), written);
    ASSERT_TRUE(temp.Close());
    EXPECT_EQ(temp.header().counts[kTempVideoSample - 1], 1);

    const std::string mp4 = (dir.Path() / "out.mp4").string();
    ConversionProgress progress;
    ConvertTempRecording(temp.path(), mp4, &progress);
    EXPECT_EQ(progress.state.load(), kConversionDone);
    EXPECT_EQ(CountLines(Probe(mp4, "packet=stream_index,pts"), "0,"), 1);
}

}  // namespace
