// The format-detecting demuxer: which demuxer the first bytes pick, and that the picked one reads
// the whole segment from its first byte, as it would alone.
#include <gtest/gtest.h>

#include <cstdlib>

#include "DemuxTestSupport.h"
#include "mediasdk/demux/FormatDetectDemuxer.h"
#include "mediasdk/demux/M2TSDemuxer.h"
#include "mediasdk/demux/MP4Demuxer.h"
#include "mediasdk/demux/PackedAudioDemuxer.h"
#include "mediasdk/demux/testing/SeekableBlockSource.h"
#include "mediasdk/engine/MediaEngine.h"

using namespace mediasdk;

namespace {

using demuxtest::Bytes;
using Child = FormatDetectDemuxer::Child;

std::string isoData(const std::string& name) {
    const char* root = std::getenv("QUENTH_SOURCE_DIR");
    return std::string(root != nullptr ? root : ".") + "/addin/mediasdk/demux/isobox/tests/data/" + name;
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(FormatDetect, FirstBytesPickTheDemuxer) {
    Bytes tsWithStuffing(188, 0xFF);
    tsWithStuffing[0] = 0x47;
    tsWithStuffing[1] = 0x40;
    tsWithStuffing[2] = 0x00;
    tsWithStuffing[3] = 0x30;  // adaptation field only
    tsWithStuffing[4] = 183;
    for (size_t i = 5; i < 12; ++i) tsWithStuffing[i] = 0;  // flags and a PCR, then 0xFF stuffing
    const struct {
        const char* name;
        Bytes bytes;
        int32_t child;
    } cases[] = {
        {"ftyp", {0, 0, 0, 0x18, 'f', 't', 'y', 'p', 'i', 's'}, Child::kMP4},
        {"styp", {0, 0, 0, 0x18, 's', 't', 'y', 'p'}, Child::kMP4},
        {"moof", {0, 0, 0, 0x18, 'm', 'o', 'o', 'f'}, Child::kMP4},
        {"wide", {0, 0, 0, 0x08, 'w', 'i', 'd', 'e'}, Child::kMP4},
        {"seven bytes of a box", {0, 0, 0, 0x18, 'f', 't', 'y'}, Child::kTransportStream},
        {"ID3", text("ID3\x04"), Child::kPackedAudio},
        {"ADTS", {0xFF, 0xF1, 0x50, 0x80}, Child::kPackedAudio},
        {"AC-3", {0x0B, 0x77, 0, 0, 0, 0x40, 0}, Child::kPackedAudio},
        {"E-AC-3", {0x0B, 0x77, 0, 0, 0, 0x80, 0}, Child::kPackedAudio},
        {"0B 77 with another bitstream id", {0x0B, 0x77, 0, 0, 0, 0x50, 0xFF, 0xF1}, Child::kTransportStream},
        {"WEBVTT line feed", text("WEBVTT\n\n"), Child::kWebVTT},
        {"byte order mark", text("\xEF\xBB\xBFWEBVTT\n"), Child::kWebVTT},
        {"WEBVTT alone", text("WEBVTT"), Child::kWebVTT},
        {"WEBVTT and a letter", text("WEBVTTX\n"), Child::kTransportStream},
        {"transport stream", {0x47, 0x40, 0x00, 0x10, 0x00}, Child::kTransportStream},
        // Stuffing past the first bytes is no sync word.
        {"transport stream with stuffing", tsWithStuffing, Child::kTransportStream},
        {"empty", {}, Child::kTransportStream},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatDetectDemuxer::detect(c.bytes.data(), int32_t(c.bytes.size())), c.child) << c.name;
}

// Runs a demuxer to its end over a seekable source; the samples it delivered.
std::vector<RecordedSample> demuxWhole(ElementaryStreamDemuxer& d, const Bytes& data, int32_t block) {
    SeekableBlockSource source(data, block);
    RecordingReceiver receiver;
    RecordingCompletion completion;
    source.attach(&d);
    d.setPeer(&source);
    d.link(&receiver);
    d.parseHeader(&completion);
    for (int i = 0; i < 100000 && receiver.endCount() == 0; ++i)
        if (d.parse(1) != kDemuxOk) break;
    EXPECT_TRUE(completion.waitForOutcome());
    EXPECT_EQ(completion.doneCount, 1);
    EXPECT_GE(receiver.endCount(), 1);
    d.link(nullptr);
    d.setPeer(nullptr);
    return receiver.samples();
}

void expectSame(const std::vector<RecordedSample>& got, const std::vector<RecordedSample>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        ASSERT_EQ(got[i].kind, want[i].kind) << i;
        ASSERT_EQ(got[i].time, want[i].time) << i;
        ASSERT_EQ(got[i].payload, want[i].payload) << i;
    }
}

class FormatDetectRuns : public ::testing::Test {
protected:
    void SetUp() override { engine = MediaEngine::instance(); }
    void TearDown() override { engine->release(); }
    MediaEngine* engine = nullptr;
};

// The picked demuxer reads the segment from its first byte: the same samples as on its own.
TEST_F(FormatDetectRuns, PickedDemuxerReadsTheSameBytesAgain) {
    struct Case {
        std::string path;
        int32_t child;
        ElementaryStreamDemuxer* (*alone)();
    };
    const Case cases[] = {
        {demuxtest::dataPath("h264_aac.ts"), Child::kTransportStream,
         []() -> ElementaryStreamDemuxer* { return new M2TSDemuxer(); }},
        {demuxtest::dataPath("tone_44100.aac"), Child::kPackedAudio,
         []() -> ElementaryStreamDemuxer* { return new PackedAudioDemuxer(); }},
        {isoData("fragmented.mp4"), Child::kMP4, []() -> ElementaryStreamDemuxer* { return new MP4Demuxer(); }},
        {isoData("faststart.mp4"), Child::kMP4, []() -> ElementaryStreamDemuxer* { return new MP4Demuxer(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const Bytes data = demuxtest::readFile(c.path);
        ASSERT_FALSE(data.empty());
        std::unique_ptr<ElementaryStreamDemuxer> alone(c.alone());
        const auto want = demuxWhole(*alone, data, 4096);
        ASSERT_FALSE(want.empty());
        for (int32_t block : {7, 4096}) {
            SCOPED_TRACE(block);
            FormatDetectDemuxer detector;
            const auto got = demuxWhole(detector, data, block);
            EXPECT_EQ(detector.selected(), c.child == Child::kTransportStream ? detector.transportStreamDemuxer()
                                           : c.child == Child::kMP4           ? detector.mp4Demuxer()
                                                                              : detector.packedAudioDemuxer());
            expectSame(got, want);
        }
    }
}

TEST_F(FormatDetectRuns, ResetKeepsOnlyAnMP4Selection) {
    FormatDetectDemuxer detector;
    EXPECT_TRUE(detector.needsHeader());
    EXPECT_FALSE(detector.hasPendingData());
    demux::StreamFormat format;
    EXPECT_EQ(detector.getStreamFormat(&format), kDemuxNotSupported);
    EXPECT_EQ(detector.seekToTime(0), kDemuxNotSupported);

    demuxWhole(detector, demuxtest::readFile(isoData("fragmented.mp4")), 4096);
    ASSERT_EQ(detector.selected(), detector.mp4Demuxer());
    detector.reset();
    EXPECT_EQ(detector.selected(), detector.mp4Demuxer());

    FormatDetectDemuxer other;
    demuxWhole(other, demuxtest::readFile(demuxtest::dataPath("h264_aac.ts")), 4096);
    ASSERT_EQ(other.selected(), other.transportStreamDemuxer());
    other.reset();
    EXPECT_EQ(other.selected(), nullptr);
    EXPECT_EQ(other.getState(), FormatDetectDemuxer::kIdle);
}

// Without data the attempt reports what the source said.
TEST_F(FormatDetectRuns, NoDataEndsTheOutput) {
    FormatDetectDemuxer detector;
    SeekableBlockSource source({}, 10);
    RecordingReceiver receiver;
    source.attach(&detector);
    detector.setPeer(&source);
    detector.link(&receiver);
    RecordingCompletion completion;
    detector.parseHeader(&completion);
    ASSERT_TRUE(completion.waitForOutcome());
    EXPECT_EQ(completion.lastCode, kDemuxEndOfData);
    EXPECT_EQ(detector.parse(1), kDemuxEndOfData);
    EXPECT_EQ(receiver.endCount(), 1);
    EXPECT_EQ(detector.getState(), FormatDetectDemuxer::kNoData);
    detector.link(nullptr);
    detector.setPeer(nullptr);

    FormatDetectDemuxer unlinked;
    EXPECT_EQ(unlinked.parse(1), kDemuxParseError);
    EXPECT_EQ(unlinked.getState(), FormatDetectDemuxer::kSourceFailed);
}

TEST_F(FormatDetectRuns, EngineBuildsTheDemuxerTypes) {
    FormatDetectDemuxer::installComponents();
    for (int32_t type : {kMP4Demuxer, kM2TSDemuxer, kAudioElementaryStreamReader, kWebVTTParser, kDemuxerHub}) {
        MediaComponent* c = engine->createComponent(type);
        ASSERT_NE(dynamic_cast<ElementaryStreamDemuxer*>(c), nullptr) << type;
        EXPECT_EQ(c->typeId(), type);
        engine->destroyComponent(c);
    }
    auto* hub = static_cast<FormatDetectDemuxer*>(engine->createComponent(kDemuxerHub));
    hub->setTrackPreferences(nullptr);
    EXPECT_EQ(hub->mp4Demuxer()->typeId(), kMP4Demuxer);
    EXPECT_EQ(hub->transportStreamDemuxer()->engine(), engine);
    engine->destroyComponent(hub);
}

}  // namespace
