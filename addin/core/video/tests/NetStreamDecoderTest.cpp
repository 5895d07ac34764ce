// Decoder set-up (codec probe, readiness, support check, failure statuses) and the per-frame
// update's presentation, completions and deadline, with a scripted decoder on a moved clock.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "StreamTestHost.h"
#include "core/video/AVDecoder.h"
#include "core/video/FileStream.h"
#include "core/video/NetStream.h"
#include "core/video/NetStreamRegistry.h"
#include "platform/PlayerTrace.h"
#include "vm/memory/PlayerTelemetry.h"

namespace {

using Strings = std::vector<std::string>;

// Takes the codecs it lists, opens as told and hands out scripted frames by time.
class ScriptedDecoder : public NullDecoder {
public:
    bool GetSupportedCodecs(DecoderClient*, SupportedCodecs* lists) override {
        for (int32_t codec : {0x20, 0xA0, 0x00, 2048}) lists->audio[lists->audioCount++] = codec;
        for (int32_t codec : {2, 4, 7, 2048}) lists->video[lists->videoCount++] = codec;
        lists->flags = 2;
        return true;
    }
    bool Open(StreamDescription* description, AudioFormat*, int32_t) override {
        opened = description->videoCodec * 10000 + description->audioCodec;
        openedFlags = description->displayFlags[0];
        return openResult;
    }
    bool QueueSample(MediaSample* sample, bool) override {
        sample->Release();
        return true;
    }
    void Pause() override { ++pauses; }
    bool Resume() override {
        ++resumes;
        return true;
    }
    void SetVolume(int32_t v) override { volume = v; }
    bool GetFrame(int32_t timeMs, FrameRecord* frame, bool awaitingFirst) override {
        if (frames.empty()) return false;
        if (!awaitingFirst && frames.front().time > timeMs) return false;
        *frame = frames.front();
        frames.pop_front();
        return true;
    }
    void ReleaseFrame(FrameRecord*) override { ++released; }
    bool GetCodecInfo(char* text, int32_t capacity) override {
        std::snprintf(text, static_cast<size_t>(capacity), "%s", kCodecText);
        return true;
    }
    static constexpr const char* kCodecText = "VP6 software decoder";
    void SetDisplayFlags(uint8_t flags) override { displayFlags.push_back(flags); }
    void SetDisplayRect(const DisplayRect& rect, double) override {
        emptyRects += rect.left == 0 && rect.top == 0 && rect.right == 0 && rect.bottom == 0;
    }
    int emptyRects = 0;

    bool openResult = true;
    std::vector<uint8_t> displayFlags;
    int32_t opened = 0;
    uint8_t openedFlags = 0;
    int pauses = 0;
    int resumes = 0;
    int released = 0;
    int32_t volume = -1;
    std::deque<FrameRecord> frames;
};

// Writes down the string and flag metrics it is given.
class MetricTelemetry final : public zvm::PlayerTelemetry {
public:
    uint64_t GetTime() override { return 0; }
    void WriteStringMetric(const char* name, const char* text) override {
        metrics.push_back(std::string(name) + "=" + text);
    }
    void WriteBoolMetric(const char* name, bool value) override {
        metrics.push_back(std::string(name) + "=" + (value ? "true" : "false"));
    }
    void WriteSpan(const char*, uint64_t, bool) override {}
    Strings metrics;
};

class DecoderHost : public StreamTestHost {
public:
    zvm::PlayerTelemetry* Telemetry() override { return &telemetry; }
    bool IsPrivilegedContent() override { return privileged; }
    MetricTelemetry telemetry;
    bool privileged = false;
    AVDecoder* CreateDecoder(NetStream*) override {
        ++created;
        last = new ScriptedDecoder;
        last->openResult = openResult;
        return last;
    }
    int32_t VolumeScale() override { return 50; }
    void ReportRenderState(NetStream*, StreamVideoOutput*, bool accelerated, const char* codecInfo) override {
        renderStates.push_back(std::string(accelerated ? "video accelerated" : "video software") +
                               (codecInfo != nullptr ? std::string(" ") + codecInfo : std::string()));
    }
    void ReportStageVideoRenderState(NetStream*, StreamVideoOutput*, int32_t status, int32_t colorSpace,
                                     bool fullRange) override {
        renderStates.push_back("stage " + std::to_string(status) + " " + std::to_string(colorSpace) +
                               (fullRange ? " full" : ""));
    }
    bool HasScriptVmObject(NetStream*) override { return true; }
    bool InvokeClientHandler(NetStream*, const std::string& name, const StreamValues& args, StreamValue*) override {
        std::string line = name;
        if (!args.empty() && args[0]) {
            for (const auto& [key, value] : args[0]->members) line += " " + key + "=" + (value ? value->text : "");
        }
        handlers.push_back(line);
        return false;
    }
    std::vector<std::string> handlers;
    std::vector<std::string> renderStates;
    int created = 0;
    bool openResult = true;
    ScriptedDecoder* last = nullptr;
    AVDecoder* CreateSoftwareAudioAdapter(NetStream*) override {
        if (!makesAdapter) return nullptr;
        adapter = new ScriptedAudioAdapter;
        adapter->opens = adapterOpens;
        adapter->format.rate = 22050;
        adapter->format.bytesPerSample = 2;
        adapter->format.channels = 1;
        return adapter;
    }
    bool makesAdapter = true;
    bool adapterOpens = true;
    ScriptedAudioAdapter* adapter = nullptr;
};

class RecordingStream : public NetStream {
public:
    using NetStream::NetStream;
    bool ProcessDataMessage(TCMessage* message) override {
        if (!message) return false;
        dispatched.push_back(message->Timestamp());
        message->Delete();
        return true;
    }
    std::vector<uint32_t> dispatched;
};

class CountingVideo : public StreamVideoOutput {
public:
    explicit CountingVideo(uint8_t flags = 0) : flags(flags) {}
    bool ShowFrame(const FrameRecord& frame) override {
        shown.push_back(frame.time);
        return accept;
    }
    uint8_t DisplayFlags() override { return flags; }
    void MarkForRedraw() override { ++marked; }
    void RedrawView() override { ++viewRedraws; }
    bool HasParent() override { return inTree; }
    void DropPicture() override { ++dropped; }
    uint8_t flags;
    bool inTree = true;
    int dropped = 0;
    bool accept = true;
    int marked = 0;
    int viewRedraws = 0;
    std::vector<int32_t> shown;
};

// A StageVideo's own video: its frames go to the plane, never to a bitmap.
class StageVideoOutput : public CountingVideo {
public:
    StageVideoOutput() : CountingVideo(kOnStageVideo) {}
    bool ShowOnStageVideo(const FrameRecord& frame) override {
        onPlane.push_back(frame.time);
        return true;
    }
    std::vector<int32_t> onPlane;
};

FrameRecord Frame(int32_t time, int32_t width = 320, int32_t height = 240) {
    static int picture = 0;
    FrameRecord frame;
    frame.time = time;
    frame.planes = &picture;
    frame.width = width;
    frame.height = height;
    return frame;
}

class DecoderSetup : public ::testing::Test {
protected:
    DecoderSetup() : stream(&host) {
        stream.receiveQueue.SetBufferTime(1000);
        stream.serverPlayStarted = true;
        SetPlayerTraceObserver([this](const char* line) {
            // Feeder and render threads trace too.
            std::lock_guard<std::mutex> hold(traceLock);
            trace.emplace_back(line);
        });
    }
    ~DecoderSetup() override { SetPlayerTraceObserver(nullptr); }
    void Add(TCMessage* message) { stream.receiveQueue.Add(message); }
    bool Saw(const std::string& text) {
        std::lock_guard<std::mutex> hold(traceLock);
        for (const std::string& line : trace) {
            if (line.find(text) != std::string::npos) return true;
        }
        return false;
    }

    DecoderHost host;
    RecordingStream stream;
    std::mutex traceLock;
    std::vector<std::string> trace;
};

TEST(DecoderBuffer, FollowsTheBufferTime) {
    const std::vector<std::pair<uint32_t, int32_t>> cases = {{0, 0},      {100, 2000},  {349, 2000},  {350, 100},
                                                             {1000, 650}, {2349, 1999}, {2350, 2000}, {5000, 2000}};
    for (auto [bufferTime, expected] : cases)
        EXPECT_EQ(NetStream::DecoderBufferFor(bufferTime), expected) << bufferTime;
}

TEST_F(DecoderSetup, AudioFormatProbe) {
    struct Case {
        const char* name;
        std::vector<TCMessage*> messages;
        int32_t format;
        bool marker;
    };
    std::vector<Case> cases;
    cases.push_back({"AAC 150 ms after the video", {Key(1000), AacRaw(1150)}, 0xAF, true});
    cases.push_back({"audio 300 ms after the video", {Key(1000), Audio(1300)}, 2048, false});
    cases.push_back({"only empty audio", {MakeMessage(8, 0, {}), MakeMessage(8, 40, {})}, 0xAF, false});
    cases.push_back({"audio first", {Key(1000), Audio(990)}, 0x0F, false});
    for (Case& c : cases) {
        stream.receiveQueue.Clear(false, false);
        while (MediaSample* sample = stream.pendingSamples.PopLast()) sample->Release();
        for (TCMessage* m : c.messages) Add(m);
        EXPECT_EQ(stream.ProbeAudioFormat(), c.format) << c.name;
        ASSERT_EQ(stream.pendingSamples.Count(), c.marker ? 1u : 0u) << c.name;
        if (c.marker) {
            EXPECT_EQ(stream.pendingSamples.Get(0)->type, kSampleEmptyAudio);
            EXPECT_EQ(stream.pendingSamples.Get(0)->timestamp, 1000);
        }
    }
}

TEST_F(DecoderSetup, OpensASupportedDecoderAndPausesItForBuffering) {
    Add(MakeMessage(18, 9, {2, 0, 1, 'a'}));
    Add(MakeMessage(18, 10, {2, 0, 1, 'b'}));
    Add(Key(0));
    Add(AacRaw(0));
    Add(Inter(200));
    stream.soundTransform = std::make_unique<SoundXform>();
    stream.soundTransform->volume = 80;
    stream.SetupDecoder();
    ASSERT_NE(stream.decoder, nullptr);
    EXPECT_EQ(stream.decoder, host.last);
    EXPECT_EQ(stream.dispatched, (std::vector<uint32_t>{9}));  // 10 waits for its time
    EXPECT_EQ(host.last->opened, 2 * 10000 + 0xA0);
    EXPECT_EQ(stream.audioFormat.rate, 44100u);
    EXPECT_EQ(host.last->pauses, 1);
    EXPECT_TRUE(stream.decoderPaused);
    EXPECT_TRUE(stream.awaitingFirstFrame);
    EXPECT_EQ(host.last->volume, 40);
    EXPECT_EQ(stream.streamDescription.decoderBufferMs, 650);
    EXPECT_FALSE(stream.startRequested);
}

// Audio the decoder does not list goes through the software adapter when the decoder takes PCM
// and the stream has video: the decoder opens for PCM in the adapter's format. Without an adapter
// that opens, the software path is off.
TEST_F(DecoderSetup, AudioTheDecoderLacksIsDecodedToPcmByTheAdapter) {
    struct Case {
        const char* name;
        bool makes;
        bool opens;
        bool software;
        int32_t opened;
    };
    const std::vector<Case> cases = {
        {"adapter opens", true, true, true, 2 * 10000 + 0},
        {"adapter fails", true, false, false, 2 * 10000 + 0x60},
        {"no adapter", false, true, false, 2 * 10000 + 0x60},
    };
    for (const Case& c : cases) {
        DecoderHost caseHost;
        caseHost.makesAdapter = c.makes;
        caseHost.adapterOpens = c.opens;
        RecordingStream s(&caseHost);
        s.receiveQueue.SetBufferTime(1000);
        s.serverPlayStarted = true;
        s.receiveQueue.Add(Key(0));
        s.receiveQueue.Add(MakeMessage(TCMessage::kTypeAudio, 0, {0x62, 1, 2, 3}));
        s.receiveQueue.Add(Inter(200));
        s.SetupDecoder();
        ASSERT_NE(caseHost.last, nullptr) << c.name;
        EXPECT_EQ(s.softwareAudio, c.software) << c.name;
        EXPECT_EQ(s.audioAdapter != nullptr, c.software) << c.name;
        EXPECT_EQ(caseHost.last->opened, c.opened) << c.name;
        if (c.software) {
            EXPECT_EQ(caseHost.adapter->openedCodec, 0x60) << c.name;
            EXPECT_EQ(s.audioFormat.rate, 22050u) << c.name;
        }
        s.StopFeederAndDecoder();
    }
}

TEST_F(DecoderSetup, FailuresReportTheirStatuses) {
    struct Case {
        const char* name;
        std::vector<TCMessage*> messages;
        bool openResult;
        Strings statuses;
    };
    std::vector<Case> cases;
    cases.push_back({"unsupported video codec",
                     {MakeMessage(9, 0, {0x16, 0}), MakeMessage(9, 200, {0x26, 0})},
                     true,
                     {"NetStream.Play.Failed status", "NetStream.Play.Stop status"}});
    cases.push_back({"format 13 without video: the PCM path needs video",
                     {MakeMessage(8, 0, {0xD2, 1}), MakeMessage(8, 200, {0xD2, 1}), nullptr},
                     true,
                     {"NetStream.Play.Failed status", "NetStream.Play.Stop status"}});
    cases.push_back({"decoder refuses to open",
                     {Key(0), Inter(200)},
                     false,
                     {"NetStream.Play.Failed status", "NetStream.Play.Stop status"}});
    for (Case& c : cases) {
        host.statuses.clear();
        host.openResult = c.openResult;
        stream.receiveQueue.Clear(false, false);
        stream.streamDescription = StreamDescription{};
        // The receive queue refuses sound formats above 11 at intake; this case looks at the
        // support check alone, so its messages are placed in the list directly.
        const bool direct = c.messages.back() == nullptr;
        for (TCMessage* m : c.messages) {
            if (!m) continue;
            if (direct) {
                stream.receiveQueue.Forward(m->Kind()).Append(m);
            } else {
                Add(m);
            }
        }
        stream.streamKind = 2;
        stream.time = 4;
        stream.SetupDecoder();
        EXPECT_EQ(host.statuses, c.statuses) << c.name;
        EXPECT_EQ(stream.decoder, nullptr) << c.name;
        // The failed play leaves a closed stream.
        EXPECT_EQ(stream.streamKind, 0) << c.name;
        EXPECT_EQ(stream.time, 0) << c.name;
        EXPECT_TRUE(stream.receiveQueue.Forward(0).Empty() && stream.receiveQueue.Forward(1).Empty()) << c.name;
    }
}

TEST_F(DecoderSetup, NoAudioOrVideoStopsPlayback) {
    Add(MakeMessage(18, 50, {2, 0, 1, 'a'}));
    stream.receiveQueue.Add(Key(0));
    stream.receiveQueue.Forward(1).DeleteAll();
    stream.streamDescription = StreamDescription{};
    stream.receiveQueue.Forward(1).Append(MakeMessage(9, 0, {0x10}));  // codec id 0: none
    stream.SetupDecoder();
    EXPECT_TRUE(Saw("NetStream Error: No audio or video stream found.\n"));
    EXPECT_EQ(host.statuses, (Strings{"NetStream.Play.Stop status"}));
    EXPECT_TRUE(stream.playbackEnded);
    EXPECT_EQ(host.created, 0);
}

TEST_F(DecoderSetup, ReadinessWaitsForPlayStartAndBuffer) {
    stream.serverPlayStarted = false;
    Add(Key(0));
    Add(Inter(40));
    EXPECT_FALSE(stream.IsReadyToStart());
    stream.serverPlayStarted = true;
    EXPECT_FALSE(stream.IsReadyToStart());  // 40 ms, buffering, video only
    Add(Inter(120));
    EXPECT_TRUE(stream.IsReadyToStart());
}

class Presentation : public DecoderSetup {
protected:
    Presentation() {
        Add(Key(0));
        Add(Inter(200));
        stream.SetupDecoder();
        decoder = host.last;
        stream.attachedVideos.Append(&video);
        stream.receiveQueue.buffering = false;
    }
    void TearDown() override { stream.attachedVideos.Clear(); }

    ScriptedDecoder* decoder = nullptr;
    CountingVideo video;
};

TEST_F(Presentation, FirstFrameShowsAtOnceAndLaterOnesAtTheirTime) {
    ASSERT_NE(decoder, nullptr);
    decoder->frames = {Frame(0), Frame(40), Frame(80)};
    stream.timeFrozen = true;
    stream.frozenTime = 0;
    EXPECT_TRUE(stream.PresentFrame(0, false));
    EXPECT_FALSE(stream.awaitingFirstFrame);
    EXPECT_FALSE(stream.PresentFrame(39, false));
    EXPECT_TRUE(stream.PresentFrame(45, false));
    EXPECT_EQ(video.shown, (std::vector<int32_t>{0, 40}));
    EXPECT_EQ(decoder->released, 1);  // the frame replaced on display
    EXPECT_EQ(host.statuses, (Strings{"NetStream.Video.DimensionChange status"}));
    // A frame the video object cannot show goes back to the decoder; the old one stays.
    video.accept = false;
    EXPECT_FALSE(stream.PresentFrame(100, false));
    EXPECT_EQ(stream.currentFrame.time, 40);
    EXPECT_EQ(decoder->released, 2);
}

TEST_F(Presentation, ZeroDimensionIsNoDimensionChange) {
    decoder->frames = {Frame(0, 640, 0)};
    stream.frozenTime = 0;
    EXPECT_TRUE(stream.PresentFrame(0, false));
    EXPECT_TRUE(host.statuses.empty());
}

TEST_F(Presentation, BufferingHoldsFramesAfterTheFirst) {
    stream.receiveQueue.buffering = true;
    stream.frozenTime = 0;
    decoder->frames = {Frame(0), Frame(40)};
    EXPECT_TRUE(stream.PresentFrame(0, false));
    EXPECT_FALSE(stream.PresentFrame(100, false));
    EXPECT_EQ(decoder->frames.size(), 1u);
}

TEST_F(Presentation, SeekCompleteAfterTheFirstFrameAtTheTarget) {
    stream.stepOrSeekPending = true;
    stream.seekTarget = 12000;
    stream.timeFrozen = true;
    stream.frozenTime = 11960;
    decoder->frames = {Frame(11960), Frame(12000)};
    host.statuses.clear();
    stream.Update();
    for (const std::string& status : host.statuses) EXPECT_EQ(status.find("Seek.Complete"), std::string::npos);
    stream.timeFrozen = true;
    stream.frozenTime = 12000;
    stream.Update();
    EXPECT_EQ(host.statuses.back(), "NetStream.Seek.Complete status Seek Complete 12000");
    EXPECT_EQ(stream.seekTarget, -1);
}

// A file seek of a decoding play restarts it at the target and reports the completion once a
// frame there shows; a seek before anything decodes reports none.
TEST_F(Presentation, AFileSeekOfADecodingPlayCompletesAtItsTarget) {
    stream.playback.reset(new FileStream(&stream, host.version, nullptr));
    stream.fileStream = stream.playback.get();
    stream.streamKind = 2;
    LocalStream local(&stream);
    StreamCall seek;
    seek.values = {SolValue::Of(SolValue::kNull), SolValue::String("seek"), SolValue::Of(SolValue::kUndefined),
                   SolValue::Number(1000)};
    local.Seek(&seek);
    EXPECT_EQ(stream.seekTarget, 1000);
    ASSERT_TRUE(stream.stepOrSeekPending);
    // The restart the seek asked for: a new decoder over what the reader sent.
    Add(Key(960));
    Add(Inter(1000));
    stream.SetupDecoder();
    stream.startRequested = false;
    stream.receiveQueue.buffering = false;
    decoder = host.last;
    ASSERT_NE(decoder, nullptr);
    decoder->frames = {Frame(960), Frame(1000)};
    host.statuses.clear();
    stream.timeFrozen = true;
    stream.frozenTime = 960;
    stream.Update();
    for (const std::string& status : host.statuses) EXPECT_EQ(status.find("Seek.Complete"), std::string::npos);
    stream.timeFrozen = true;
    stream.frozenTime = 1000;
    stream.Update();
    EXPECT_NE(
        std::find(host.statuses.begin(), host.statuses.end(), "NetStream.Seek.Complete status Seek Complete 1000"),
        host.statuses.end())
        << ::testing::PrintToString(host.statuses);
    // Nothing decodes now: the next seek has nothing to complete.
    stream.ResetStreamState(false, false);
    stream.streamKind = 2;
    local.Seek(&seek);
    EXPECT_FALSE(stream.stepOrSeekPending);
    stream.fileStream = nullptr;
    stream.playback.reset();
}

// Steps that show no new frame reach the frame-rate meter: the rate falls once frames stop and
// is 0 after four idle seconds; a local play of an older movie keeps its last rate.
TEST_F(Presentation, StepsWithoutANewFrameLetTheFrameRateFall) {
    struct Case {
        int32_t version;
        bool local;
        bool falls;
    } cases[] = {{14, false, true}, {15, true, true}, {14, true, false}};
    for (const Case& c : cases) {
        host.version = c.version;
        stream.appendBytesMode = c.local;
        stream.decodedFrames = 0;
        for (int i = 0; i < 16; ++i, host.now += 40) stream.CountFrame(true);
        ASSERT_DOUBLE_EQ(stream.currentFps, 25);
        decoder->frames.clear();
        stream.timeFrozen = false;
        host.now += 4001;
        EXPECT_FALSE(stream.PresentFrame(0, false));
        EXPECT_EQ(stream.currentFps == 0, c.falls) << c.version << " " << c.local;
    }
    stream.appendBytesMode = false;
}

// The end of a play: a local file without a held completion message has the stream report it,
// once; a server stream leaves it to the server's message.
TEST_F(Presentation, TheEndOfALocalPlayIsReportedOnce) {
    for (const bool local : {false, true}) {
        host.handlers.clear();
        FileStream* file = local ? new FileStream(&stream, host.version, nullptr) : nullptr;
        stream.fileStream = file;
        stream.endReported = false;
        stream.playbackEnded = false;
        stream.playedOut = true;
        stream.frozenTime = 0;
        stream.Update();
        stream.Update();
        EXPECT_TRUE(stream.endReported);
        EXPECT_EQ(host.handlers, local ? Strings{"onPlayStatus level=status code=NetStream.Play.Complete"} : Strings{})
            << local;
        stream.fileStream = nullptr;
        if (file) file->Release();
    }
}

TEST_F(Presentation, NextDeadlineFollowsTheFrameRate) {
    EXPECT_EQ(stream.GetNextDeadline(), double(host.now));  // nothing on display yet
    decoder->frames = {Frame(1040)};
    stream.frozenTime = 0;
    ASSERT_TRUE(stream.PresentFrame(2000, false));
    stream.metaFrameRate = 25;
    stream.currentTimeMs = 1000;
    EXPECT_EQ(stream.GetNextDeadline(), double(host.now + 83));
    stream.paused = true;
    EXPECT_EQ(stream.GetNextDeadline(), 4294967295.0);
}

// The decoder's description goes with the render state, and to telemetry, for privileged
// content only; the metrics only while the session is active.
TEST_F(Presentation, RenderStateGoesToTheVideoObject) {
    const std::string codec = ScriptedDecoder::kCodecText;
    struct Case {
        bool privileged, telemetryActive;
        Strings renderStates, metrics;
    };
    const Case cases[] = {
        {false, false, {"video software"}, {}},
        {false, true, {"video software"}, {".rend.video.hwrender=false"}},
        {true, true, {"video software " + codec}, {".rend.video.codec=" + codec, ".rend.video.hwrender=false"}},
        {true, false, {"video software " + codec}, {}},
    };
    for (const Case& c : cases) {
        host.privileged = c.privileged;
        host.telemetry.active = c.telemetryActive;
        host.telemetry.metrics.clear();
        host.renderStates.clear();
        video.shown.clear();
        stream.renderStateDue = true;
        decoder->frames = {Frame(0)};
        stream.frozenTime = 0;
        stream.Update();
        EXPECT_EQ(host.renderStates, c.renderStates) << c.privileged << c.telemetryActive;
        EXPECT_EQ(host.telemetry.metrics, c.metrics) << c.privileged << c.telemetryActive;
    }
}

TEST_F(Presentation, AStageVideoObjectGetsItsFramesOnThePlaneAndItsRenderState) {
    stream.attachedVideos.Clear();
    StageVideoOutput plane;
    // The decoder was made for a video's own picture: the plane needs a new one.
    stream.AttachDisplayObject(&plane);
    ASSERT_EQ(stream.decoder, nullptr);
    stream.SetupDecoder();
    decoder = host.last;
    ASSERT_EQ(host.created, 2);
    ASSERT_EQ(stream.decoder, decoder);
    static int surfaceA = 0;
    static int surfaceB = 0;
    FrameRecord first = Frame(0);
    first.colorSpace = 1;
    first.fullRange = 1;
    FrameRecord onSurface = Frame(40);
    onSurface.planeSurface = &surfaceA;
    FrameRecord sameSurface = onSurface;
    sameSurface.time = 80;
    FrameRecord noSurface = Frame(120);
    FrameRecord otherSurface = Frame(160);
    otherSurface.planeSurface = &surfaceB;
    decoder->frames = {first, onSurface, sameSurface, noSurface, otherSurface};
    stream.frozenTime = 0;
    stream.Update();
    EXPECT_TRUE(stream.stageVideoPresentation);
    // Decoded in software without a plane surface: the plane cannot show it.
    EXPECT_EQ(host.renderStates, (Strings{"stage 0 1 full"}));
    EXPECT_TRUE(stream.PresentFrame(40, true));
    EXPECT_TRUE(stream.PresentFrame(80, true));
    EXPECT_FALSE(stream.PresentFrame(120, true));
    EXPECT_TRUE(stream.PresentFrame(160, true));
    EXPECT_TRUE(plane.shown.empty());
    // The surface already shown is not handed over again; a frame without one keeps the plane's.
    EXPECT_EQ(plane.onPlane, (std::vector<int32_t>{0, 40, 160}));
    EXPECT_EQ(stream.currentFrame.time, 160);
    stream.renderInfoChanged = true;
    stream.Update();
    EXPECT_EQ(host.renderStates.back(), "stage 1 0");
    stream.decoderKind = 2;
    stream.renderInfoChanged = true;
    stream.Update();
    EXPECT_EQ(host.renderStates.back(), "stage 2 0");
    stream.attachedVideos.Clear();
}

// The first attached object decides how the decoder presents: a change between the object's
// own picture, a StageVideo and a presentation plane restarts a running decoder, and the next
// set-up follows the object.
TEST_F(DecoderSetup, TheDecoderFollowsHowTheFirstVideoShows) {
    struct Case {
        const char* name;
        uint8_t flags;
        bool restarts;
        bool onStageVideo;
        uint8_t clientMode;
    };
    const Case cases[] = {
        {"another plain video", 0, false, false, 0},
        {"a StageVideo", StreamVideoOutput::kOnStageVideo, true, true, 0},
        {"a presentation plane", StreamVideoOutput::kOnPresentationPlane, true, false, 1},
    };
    for (const Case& c : cases) {
        NetStream s(&host);
        s.receiveQueue.SetBufferTime(1000);
        s.serverPlayStarted = true;
        s.receiveQueue.Add(Key(0));
        s.receiveQueue.Add(Inter(200));
        s.SetupDecoder();
        ASSERT_NE(s.decoder, nullptr) << c.name;
        EXPECT_FALSE(s.stageVideoPresentation) << c.name;
        CountingVideo video(c.flags);
        s.AttachDisplayObject(&video);
        EXPECT_EQ(s.decoder == nullptr, c.restarts) << c.name;
        EXPECT_EQ(s.startRequested, c.restarts) << c.name;
        EXPECT_EQ(s.stageVideoPresentation, c.onStageVideo) << c.name;
        EXPECT_EQ(s.clientMode, c.clientMode) << c.name;
        EXPECT_TRUE(s.renderInfoChanged) << c.name;
        s.SetupDecoder();
        ASSERT_NE(s.decoder, nullptr) << c.name;
        EXPECT_EQ(host.last->openedFlags, c.flags) << c.name;
        EXPECT_EQ(s.streamDescription.renderMode, StreamDescription::kRenderFrames) << c.name;
        // A plain object is marked changed; a StageVideo's view draws its planes again.
        EXPECT_EQ(video.marked, c.onStageVideo ? 0 : 1) << c.name;
        EXPECT_EQ(video.viewRedraws, c.onStageVideo ? 1 : 0) << c.name;
        s.DetachDisplayObject(&video);
        EXPECT_TRUE(s.attachedVideos.Empty()) << c.name;
        s.StopFeederAndDecoder();
    }
}

// A StageVideo's decoder is not asked whether it takes the codecs: a screen-video stream the
// decoder does not list fails on a video's own picture and opens on the plane.
TEST_F(DecoderSetup, APlanesDecoderIsMadeWithoutTheSupportCheck) {
    for (uint8_t flags : {uint8_t(0), StreamVideoOutput::kOnStageVideo}) {
        NetStream s(&host);
        s.receiveQueue.SetBufferTime(1000);
        s.serverPlayStarted = true;
        CountingVideo video(flags);
        s.AttachDisplayObject(&video);
        s.receiveQueue.Add(MakeMessage(9, 0, {0x13, 0}));
        s.receiveQueue.Add(MakeMessage(9, 200, {0x23, 0}));
        host.statuses.clear();
        s.SetupDecoder();
        if (flags == 0) {
            EXPECT_EQ(s.decoder, nullptr);
            EXPECT_EQ(host.statuses, (Strings{"NetStream.Play.Failed status", "NetStream.Play.Stop status"}));
        } else {
            EXPECT_EQ(s.decoder, host.last);
            EXPECT_EQ(host.last->opened, 3 * 10000 + 2048);
            EXPECT_TRUE(host.statuses.empty());
        }
        s.DetachDisplayObject(&video);
        s.StopFeederAndDecoder();
    }
}

// Only the video source's going takes the picture's place from the decoder.
TEST_F(Presentation, DetachingTheVideoSourceClearsTheDecodersDisplayRect) {
    stream.attachedVideos.Clear();
    CountingVideo first;
    CountingVideo second;
    stream.AttachDisplayObject(&first);
    stream.AttachDisplayObject(&second);
    ASSERT_EQ(stream.decoder, decoder);
    stream.DetachDisplayObject(&second);
    EXPECT_EQ(decoder->emptyRects, 0);
    stream.DetachDisplayObject(&first);
    EXPECT_EQ(decoder->emptyRects, 1);
    EXPECT_TRUE(stream.attachedVideos.Empty());
}

// A close keeps the last picture on the videos only when the first one is in the display tree,
// the close deletes nothing and the connection still holds the stream.
TEST(StreamClose, TheLastPictureStaysOnlyThroughAPlainCloseOfAVideoInTheTree) {
    struct Case {
        const char* what;
        bool deleteStream;
        bool firstInTree;
        bool connectionGone;
        bool kept;
    } cases[] = {
        {"plain close", false, true, false, true},
        {"deleting close", true, true, false, false},
        {"first video off the tree", false, false, false, false},
        {"connection gone", false, true, true, false},
    };
    for (const Case& c : cases) {
        DecoderHost host;
        RecordingStream stream(&host);
        CountingVideo first, second;
        first.inTree = c.firstInTree;
        stream.attachedVideos.Append(&first);
        stream.attachedVideos.Append(&second);
        if (c.connectionGone) stream.streamFlags |= NetStream::kFlagConnectionGone;
        stream.Close(c.deleteStream);
        EXPECT_EQ(first.dropped, c.kept ? 0 : 1) << c.what;
        EXPECT_EQ(second.dropped, c.kept ? 0 : 1) << c.what;
        stream.attachedVideos.Clear();
    }
}

// A new picture size is drawn again: by a plain object, or by a StageVideo's view.
TEST_F(Presentation, ADimensionChangeRedrawsTheVideo) {
    StageVideoOutput plane;
    stream.frozenTime = 0;
    decoder->frames = {Frame(0), Frame(40), Frame(80, 640, 480), Frame(120, 320, 240)};
    ASSERT_TRUE(stream.PresentFrame(0, false));
    ASSERT_TRUE(stream.PresentFrame(40, false));
    EXPECT_EQ(video.marked, 1);
    stream.attachedVideos.Clear();
    stream.attachedVideos.Append(&plane);
    ASSERT_TRUE(stream.PresentFrame(80, true));
    ASSERT_TRUE(stream.PresentFrame(120, true));
    EXPECT_EQ(plane.viewRedraws, 2);
    EXPECT_EQ(plane.marked, 0);
    stream.attachedVideos.Clear();
}

// A video attached while a frame is on display shows that frame at once.
TEST_F(Presentation, AVideoAttachedLaterShowsTheFrameOnDisplay) {
    decoder->frames = {Frame(0)};
    stream.frozenTime = 0;
    ASSERT_TRUE(stream.PresentFrame(0, false));
    CountingVideo second;
    stream.AttachDisplayObject(&second);
    EXPECT_EQ(second.shown, (std::vector<int32_t>{0}));
    EXPECT_EQ(stream.decoder, decoder);
}

// The decoder hears of a change in how the video shows, once per change.
TEST_F(Presentation, TheDecoderHearsTheVideosFlagsWhenTheyChange) {
    stream.frozenTime = 0;
    stream.Update();
    EXPECT_TRUE(decoder->displayFlags.empty());
    video.flags = 0x01;
    stream.Update();
    stream.Update();
    EXPECT_EQ(decoder->displayFlags, (std::vector<uint8_t>{0x01}));
}

// Content of version 7 and older shows a stream on every attached video, later content on the
// first only.
TEST_F(Presentation, OlderContentShowsTheFrameOnEveryVideo) {
    CountingVideo second;
    stream.attachedVideos.Append(&second);
    stream.frozenTime = 0;
    for (int32_t version : {7, 8}) {
        host.version = version;
        video.shown.clear();
        second.shown.clear();
        decoder->frames = {Frame(version * 100)};
        ASSERT_TRUE(stream.PresentFrame(uint32_t(version * 100), false)) << version;
        EXPECT_EQ(video.shown, (std::vector<int32_t>{version * 100})) << version;
        EXPECT_EQ(second.shown.size(), version <= 7 ? 1u : 0u) << version;
    }
}

// A video object waits to draw only while the decoder asks it to and no frame was decoded.
TEST_F(Presentation, AVideoWaitsForTheFirstFrameOnlyWhenTheDecoderAsks) {
    EXPECT_TRUE(stream.CanDrawVideo());
    stream.audioFormat.videoFlags |= AudioFormat::kVideoWaitFirstFrame;
    EXPECT_FALSE(stream.CanDrawVideo());
    stream.listener.OnFirstFrame();
    EXPECT_TRUE(stream.CanDrawVideo());
}

// Giving up video resources makes again only a decoder that holds the platform's.
TEST_F(Presentation, ReleasingVideoResourcesRestartsOnlyAPlatformDecoder) {
    stream.decoderKind = 1;
    stream.ReleaseVideoResources();
    EXPECT_EQ(stream.decoder, decoder);
    stream.decoderKind = 3;
    stream.ReleaseVideoResources();
    EXPECT_EQ(stream.decoder, nullptr);
    EXPECT_TRUE(stream.startRequested);
}

// A player's GPU surfaces going: its own streams with a platform decoder start again, those of
// another player keep theirs. The registry knows the players by identity only.
TEST_F(Presentation, APlayersSurfacesGoingRestartsOnlyItsOwnStreamsPlatformDecoders) {
    const int mine = 0, other = 0;
    const auto* player = reinterpret_cast<const SoundMixPlayer*>(&mine);
    NetStreamRegistry::Remove(&stream);
    NetStreamRegistry::Add(&stream, player);
    stream.decoderKind = 3;
    NetStreamRegistry::ReleaseVideoResourcesOf(reinterpret_cast<const SoundMixPlayer*>(&other));
    EXPECT_EQ(stream.decoder, decoder);
    NetStreamRegistry::ReleaseVideoResourcesOf(player);
    EXPECT_EQ(stream.decoder, nullptr);
    EXPECT_TRUE(stream.startRequested);
}

TEST_F(Presentation, RestartWaitsForTheOldDecoderToDrain) {
    ASSERT_EQ(host.created, 1);
    stream.restartPending = true;
    stream.Update();
    EXPECT_TRUE(stream.endOfDataSignalled);
    EXPECT_EQ(host.created, 1);  // still presenting what the old decoder holds
    stream.listener.decoderDrained = true;
    {
        std::lock_guard<std::mutex> hold(traceLock);
        trace.clear();
    }
    stream.Update();
    EXPECT_EQ(host.created, 2);
    EXPECT_FALSE(stream.restartPending);
    EXPECT_TRUE(Saw("Starting new file/Transition\n"));
    EXPECT_TRUE(Saw("NetStream: Video decoder does not support on the fly codec change. Restarting the decoder.\n"));
    EXPECT_TRUE(stream.FeederRunning());
    stream.StopFeeder();
}

}  // namespace
