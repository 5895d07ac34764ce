// A meeting movie records itself through OfflineRecorder (made by tools/dwz with zsc-compiled
// script): the program, headless and playing to a private PulseAudio daemon, writes an MP4 file
// into the user's documents that ffprobe reads as one H.264 and one AAC stream, whose frames
// ffmpeg decodes to the movie's stage and whose sound is the movie's 1000 Hz tone; the script
// sees its argument errors, the settings refused while recording, and "complete" with the
// output's properties.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "audiodevices/testing/PulseDaemon.h"
#include "testpeers/filewait.h"
#include "testpeers/runprogram.h"
#include "testpeers/spawnprocess.h"

namespace {

namespace fs = std::filesystem;
using namespace addinrun;
using namespace std::chrono_literals;
constexpr auto kPatience = 120s;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The value of each "key=value" line of ffprobe's output with that key, in order.
std::vector<std::string> Values(const std::string& output, const std::string& key) {
    std::vector<std::string> values;
    for (const std::string& line : Lines(output))
        if (line.rfind(key + "=", 0) == 0) values.push_back(line.substr(key.size() + 1));
    return values;
}

// The pitch from the distances between rising zero crossings near their median: a moment the mixer
// lost on a loaded machine changes one period, not the whole stretch's count (0 without two
// crossings).
double MedianPeriodFrequency(const std::vector<int16_t>& samples) {
    std::vector<size_t> periods;
    size_t last = 0;
    for (size_t i = 1; i < samples.size(); ++i) {
        if (samples[i - 1] < 0 && samples[i] >= 0) {
            if (last != 0) periods.push_back(i - last);
            last = i;
        }
    }
    if (periods.empty()) return 0;
    std::vector<size_t> sorted = periods;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    const size_t median = sorted[sorted.size() / 2];
    // The mean of the periods near the median keeps the fraction a whole-sample median loses.
    double sum = 0;
    size_t count = 0;
    for (const size_t period : periods) {
        if (period + 2 < median || period > median + 2) continue;
        sum += double(period);
        ++count;
    }
    return 44100.0 / (sum / double(count));
}

TEST(OfflineRecording, AMovieRecordsItsStageAndSoundIntoAnMp4File) {
    CPulseDaemon pulse{{"module-null-sink sink_name=speakers rate=44100 channels=2"}};
    std::string error;
    ASSERT_TRUE(pulse.start(&error)) << error;
    // The daemon points HOME into its folder: a bare file name goes into HOME's documents.
    const fs::path documents = fs::path(std::getenv("HOME")) / "Documents";
    fs::create_directories(documents);
    unsetenv("DISPLAY");
    const fs::path output = pulse.directory() / "addin.out";
    const fs::path errors = pulse.directory() / "addin.err";
    // The movie quits once the recording is complete, long before its run's time.
    const pid_t program = quenth::testpeers::SpawnProcess(
        {Program(), "--frames", (pulse.directory() / "frames").string(), "--seconds", "600", RecordingMovie()},
        pulse.directory(), {}, output, errors, &error);
    ASSERT_GT(program, 0) << error;
    const bool ended = quenth::testpeers::WaitForExit(program, kPatience);
    const int status = quenth::testpeers::ReapProcessGroup(program);
    ASSERT_TRUE(ended) << FileText(output) << FileText(errors);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << FileText(errors);
    ASSERT_NE(FileText(output).find("complete "), std::string::npos) << FileText(output) << FileText(errors);
    // The run went well: the program had nothing to tell (the runtime's trace, the encoders' and
    // the libraries' own lines go to the log).
    EXPECT_EQ(FileText(errors), "");

    std::vector<std::string> traced;
    for (const std::string& line : Lines(FileText(output)))
        if (line.rfind("frame ", 0) != 0) traced.push_back(line);
    const std::vector<std::string> expected = {
        "same false",
        "high 2008 Error #2008: Parameter profile must be one of \"baseline\", \"main\".",
        "null level 2007 Error #2007: Parameter level must be non-null.",
        "4.3 2008 Error #2008: Parameter level must be one of \"1\", \"1b\", \"1.1\", \"1.2\", \"1.3\", \"2\", "
        "\"2.1\", \"2.2\", \"3\", \"3.1\", \"3.2\", \"4\", \"4.1\", \"4.2\", \"5\", \"5.1\".",
        "path true",
        "clip true",
        "start true",
        "stop true",
        "clip while recorded false",
        "properties true",
        "complete 80 80 true true"};
    std::vector<std::string> seen;
    for (const std::string& line : traced)
        for (const std::string& want : expected)
            if (line.rfind(want, 0) == 0) seen.push_back(want);
    EXPECT_EQ(seen, expected) << FileText(output);

    const std::string mp4 = (documents / "recording.mp4").string();
    const auto probe = quenth::testpeers::RunProgram(
        {"/usr/bin/ffprobe", "-v", "error", "-show_streams", "-show_packets", mp4}, kPatience);
    ASSERT_EQ(probe.exit_code, 0) << probe.Describe();
    EXPECT_EQ(Values(probe.output, "codec_name"), (std::vector<std::string>{"h264", "aac"})) << probe.output;
    EXPECT_EQ(Values(probe.output, "width"), (std::vector<std::string>{"80"}));
    // Key frames at the interval the movie asked (every 10th).
    std::vector<std::string> videoFlags;
    const std::vector<std::string> kinds = Values(probe.output, "codec_type");
    const std::vector<std::string> flags = Values(probe.output, "flags");
    // The stream entries come after the packets: the packets' kinds are the first ones.
    ASSERT_GE(kinds.size(), flags.size());
    for (size_t i = 0; i < flags.size(); ++i)
        if (kinds[i] == "video") videoFlags.push_back(flags[i]);
    ASSERT_GE(videoFlags.size(), 20u);
    for (size_t i = 0; i < videoFlags.size(); ++i)
        EXPECT_EQ(videoFlags[i][0] == 'K', i % 10 == 0) << "video packet " << i;

    // The decoded frames show the movie's ground around its square.
    const fs::path firstFrame = pulse.directory() / "first.png";
    const auto decode = quenth::testpeers::RunProgram(
        {"/usr/bin/ffmpeg", "-v", "error", "-i", mp4, "-frames:v", "1", firstFrame.string()}, kPatience);
    ASSERT_EQ(decode.exit_code, 0) << decode.Describe();
    const Image frame = ReadPng(firstFrame.string());
    ASSERT_EQ(frame.width, 80);
    for (const auto& [x, y] : {std::pair{4, 4}, std::pair{75, 4}, std::pair{4, 75}, std::pair{75, 75}}) {
        const uint32_t p = frame.At(x, y);
        EXPECT_LE(std::abs(int((p >> 16) & 0xFF) - 0x20), 12) << x << "," << y;
        EXPECT_LE(std::abs(int((p >> 8) & 0xFF) - 0x40), 12) << x << "," << y;
        EXPECT_LE(std::abs(int(p & 0xFF) - 0xC0), 12) << x << "," << y;
    }
    EXPECT_NE(frame.At(40, 40), frame.At(4, 4));

    // The sound is the tone.
    const fs::path pcm = pulse.directory() / "sound.raw";
    const auto sound = quenth::testpeers::RunProgram(
        {"/usr/bin/ffmpeg", "-v", "error", "-i", mp4, "-f", "s16le", "-ac", "1", "-ar", "44100", pcm.string()},
        kPatience);
    ASSERT_EQ(sound.exit_code, 0) << sound.Describe();
    const std::string bytes = FileText(pcm);
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    // Past the encoder's priming, a second of the tone.
    ASSERT_GT(samples.size(), 44100u) << samples.size();
    const std::vector<int16_t> middle(samples.begin() + 4096, samples.begin() + 4096 + 30000);
    EXPECT_NEAR(MedianPeriodFrequency(middle), 1000.0, 10.0);
}

// The recording onto a disk that is full: under a file-size limit the intermediate file stops
// growing, and the movie hears the recorder's error with the reason instead of "complete", the
// user reads it on standard error, no cut MP4 is left and the intermediate file keeps what was
// recorded. The program itself goes on and quits as the movie asks.
TEST(OfflineRecording, ARecordingOntoAFullDiskFailsWithItsReasonAndKeepsTheRecording) {
    CPulseDaemon pulse{{"module-null-sink sink_name=speakers rate=44100 channels=2"}};
    std::string error;
    ASSERT_TRUE(pulse.start(&error)) << error;
    const fs::path documents = fs::path(std::getenv("HOME")) / "Documents";
    fs::create_directories(documents);
    const fs::path temp = pulse.directory() / "temp";
    fs::create_directories(temp);
    unsetenv("DISPLAY");
    setenv("TMPDIR", temp.c_str(), 1);
    const fs::path output = pulse.directory() / "addin.out";
    const fs::path errors = pulse.directory() / "addin.err";
    // Room for the frames, the defaults and the start of the recording, not for all of it.
    const pid_t program =
        quenth::testpeers::SpawnProcess({"/usr/bin/prlimit", "--fsize=6000", "--", Program(), "--frames",
                                         (pulse.directory() / "frames").string(), "--seconds", "600", RecordingMovie()},
                                        pulse.directory(), {}, output, errors, &error);
    unsetenv("TMPDIR");
    ASSERT_GT(program, 0) << error;
    const bool ended = quenth::testpeers::WaitForExit(program, kPatience);
    const int status = quenth::testpeers::ReapProcessGroup(program);
    ASSERT_TRUE(ended) << FileText(output) << FileText(errors);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << FileText(errors);
    const std::string traced = FileText(output);
    EXPECT_EQ(traced.find("complete "), std::string::npos) << traced;
    EXPECT_NE(traced.find("error Error: the recording could not be written to " + temp.string()), std::string::npos)
        << traced;
    EXPECT_NE(traced.find("(File too large); what was recorded before is kept there"), std::string::npos) << traced;
    EXPECT_NE(FileText(errors).find("velnorquenthaddin: the recording failed: the recording could not be written"),
              std::string::npos)
        << FileText(errors);
    EXPECT_FALSE(fs::exists(documents / "recording.mp4"));
    // The intermediate file is there, with the records that fitted, and beside it the name of
    // the file it is meant for (the next start converts it).
    std::vector<fs::path> kept;
    for (const auto& entry : fs::directory_iterator(temp))
        if (entry.path().extension() != ".final") kept.push_back(entry.path());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(FileText(kept[0].string() + ".final"), (documents / "recording.mp4").string());
    EXPECT_EQ(kept[0].filename().string().rfind("ZorvelTmp.", 0), 0u) << kept[0];
    EXPECT_GT(fs::file_size(kept[0]), 24u);
    EXPECT_LE(fs::file_size(kept[0]), 6000u);
}

// A recording program that is sent a signal, or killed outright, while it records.
class InterruptedRecording : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(m_pulse.start(&error)) << error;
        m_documents = fs::path(std::getenv("HOME")) / "Documents";
        fs::create_directories(m_documents);
        m_temp = m_pulse.directory() / "temp";
        fs::create_directories(m_temp);
        unsetenv("DISPLAY");
    }
    // Starts the movie and waits until it has recorded a few frames.
    pid_t StartRecording() {
        std::string error;
        setenv("TMPDIR", m_temp.c_str(), 1);
        const pid_t program = quenth::testpeers::SpawnProcess(
            {Program(), "--frames", (m_pulse.directory() / "frames").string(), "--seconds", "600", RecordingMovie()},
            m_pulse.directory(), {}, Output(), Errors(), &error);
        unsetenv("TMPDIR");
        EXPECT_GT(program, 0) << error;
        // The square changes every frame: the thirtieth picture comes late in the recording, with sound in it.
        EXPECT_TRUE(quenth::testpeers::WaitForFileText(Output(), "frame_30.png", kPatience)) << FileText(Output());
        EXPECT_NE(FileText(Output()).find("start true"), std::string::npos) << FileText(Output());
        return program;
    }
    // ffprobe's codec names of the recording.
    std::vector<std::string> Codecs() {
        const auto probe = quenth::testpeers::RunProgram(
            {"/usr/bin/ffprobe", "-v", "error", "-show_streams", (m_documents / "recording.mp4").string()}, kPatience);
        EXPECT_EQ(probe.exit_code, 0) << probe.Describe();
        return Values(probe.output, "codec_name");
    }
    fs::path Output() const { return m_pulse.directory() / "addin.out"; }
    fs::path Errors() const { return m_pulse.directory() / "addin.err"; }

    CPulseDaemon m_pulse{{"module-null-sink sink_name=speakers rate=44100 channels=2"}};
    fs::path m_documents;
    fs::path m_temp;
};

// Ctrl-C (and SIGTERM alike) ends the program as a window close does: the recording is stopped
// and converted, and nothing is left in the intermediate files' folder.
TEST_F(InterruptedRecording, ASignalEndsTheRunWithTheRecordingConverted) {
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        fs::remove(m_documents / "recording.mp4");
        fs::remove(Output());
        const pid_t program = StartRecording();
        ASSERT_GT(program, 0);
        ASSERT_EQ(kill(program, signal), 0);
        const bool ended = quenth::testpeers::WaitForExit(program, kPatience);
        const int status = quenth::testpeers::ReapProcessGroup(program);
        ASSERT_TRUE(ended) << FileText(Errors());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << FileText(Errors());
        EXPECT_EQ(Codecs(), (std::vector<std::string>{"h264", "aac"}));
        EXPECT_TRUE(fs::is_empty(m_temp));
    }
}

// A run killed while it records leaves its intermediate file; the next start converts it into
// the file the movie asked for and says so.
TEST_F(InterruptedRecording, TheNextStartConvertsWhatAKilledRunLeft) {
    const pid_t program = StartRecording();
    ASSERT_GT(program, 0);
    ASSERT_EQ(kill(program, SIGKILL), 0);
    (void)quenth::testpeers::ReapProcessGroup(program);
    EXPECT_FALSE(fs::exists(m_documents / "recording.mp4"));
    ASSERT_FALSE(fs::is_empty(m_temp));

    setenv("TMPDIR", m_temp.c_str(), 1);
    const auto next = quenth::testpeers::RunProgram({Program(), "--frames", (m_pulse.directory() / "next").string(),
                                                     "--seconds", "600", std::string(ADDIN_TEST_DATA) + "/quit.dwz"},
                                                    kPatience);
    unsetenv("TMPDIR");
    ASSERT_EQ(next.exit_code, 0) << next.Describe();
    EXPECT_NE(next.errors.find("velnorquenthaddin: the recording an earlier run left in " + m_temp.string()),
              std::string::npos)
        << next.errors;
    EXPECT_NE(next.errors.find("is now " + (m_documents / "recording.mp4").string()), std::string::npos) << next.errors;
    EXPECT_EQ(Codecs(), (std::vector<std::string>{"h264", "aac"}));
    EXPECT_TRUE(fs::is_empty(m_temp));
}

}  // namespace
