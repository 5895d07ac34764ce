// The transport-stream demuxer on small built streams: packet sync, continuity, PAT and PMT
// (sections across packets included), track choice, PES headers and the parse runs.
#include <gtest/gtest.h>

#include "DemuxTestSupport.h"
#include "mediasdk/demux/M2TSDemuxer.h"
#include "mediasdk/engine/samples/MediaSample.h"

using namespace mediasdk;

namespace {

using demuxtest::Bytes;
using demuxtest::EsEntry;
using demuxtest::TsWriter;

constexpr int kPmtPid = 0x1000;

Bytes aacPes(int64_t pts, int frames = 2, int lengthField = -2) {
    Bytes payload;
    for (int i = 0; i < frames; ++i) {
        const Bytes f = demuxtest::adtsFrame(3, 20 + i, false, uint8_t(0x10 + i));
        payload.insert(payload.end(), f.begin(), f.end());
    }
    return demuxtest::pesPacket(0xC0, pts, payload, lengthField);
}

// PAT, PMT and one AAC PES on 0x100, then a second PES that completes the first.
TsWriter simpleAacStream(const std::vector<EsEntry>& streams = {{0x0F, 0x100, {}}}) {
    TsWriter w;
    w.section(0, demuxtest::pat({{1, kPmtPid}}));
    w.section(kPmtPid, demuxtest::pmt(streams));
    w.pes(0x100, aacPes(90000));
    w.pes(0x100, aacPes(180000));
    return w;
}

struct TsRun {
    explicit TsRun(Bytes data, int32_t block = 188, TrackPreferences* prefs = nullptr)
        : rig(new M2TSDemuxer(), std::move(data), block) {
        ts().setTrackPreferences(prefs);
    }
    M2TSDemuxer& ts() { return *static_cast<M2TSDemuxer*>(rig.demuxer.get()); }
    std::vector<RecordedSample> audioFrames() { return rig.receiver.samplesOf(kMediaAudio, kSampleAudioFrame); }
    demuxtest::Rig rig;
};

TEST(M2TSPackets, SyncAndContinuityEdges) {
    struct Case {
        const char* name;
        Bytes stream;
        size_t frames;
    };
    const Bytes clean = simpleAacStream().out;
    Bytes garbage{1, 2, 3, 4, 5};
    garbage.insert(garbage.end(), clean.begin(), clean.end());
    // A sync byte whose header says adaptation-only with length 100: a false sync.
    Bytes falseSync{0x47, 0x01, 0x00, 0x20, 100};
    falseSync.insert(falseSync.end(), clean.begin(), clean.end());
    Bytes nullPackets;
    {
        TsWriter w;
        w.packet(0x1FFF, false, Bytes(184, 0));
        nullPackets = w.out;
        nullPackets.insert(nullPackets.end(), clean.begin(), clean.end());
    }
    const Case cases[] = {
        {"aligned", clean, 4},
        {"five bytes of garbage first", garbage, 4},
        {"false sync resumes five bytes on", falseSync, 4},
        {"null packets are skipped", nullPackets, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TsRun r(c.stream);
        r.rig.run();
        EXPECT_EQ(r.audioFrames().size(), c.frames);
        EXPECT_EQ(r.rig.receiver.endCount(), 1);
    }
}

TEST(M2TSPackets, RepeatedCounterRestartsThePesAndEmptiesTheAudioBacklog) {
    TsWriter w;
    w.section(0, demuxtest::pat({{1, kPmtPid}}));
    w.section(kPmtPid, demuxtest::pmt({{0x0F, 0x100, {}}}));
    // A PES over three packets with counters 7, 8, 8: the third restarts the buffer.
    Bytes big;
    for (int i = 0; i < 20; ++i) {
        const Bytes f = demuxtest::adtsFrame(3, 20);
        big.insert(big.end(), f.begin(), f.end());
    }
    const Bytes pes = demuxtest::pesPacket(0xC0, 0, big, -1);
    w.packet(0x100, true, Bytes(pes.begin(), pes.begin() + 184), -1, 7);
    w.packet(0x100, false, Bytes(pes.begin() + 184, pes.begin() + 368), -1, 8);
    w.packet(0x100, false, Bytes(pes.begin() + 368, pes.end()), -1, 8);
    w.pes(0x100, aacPes(90000));
    w.pes(0x100, aacPes(180000));
    TsRun r(w.out);
    r.rig.run();
    // The restarted buffer holds no PES start and is refused; the two later PES come whole.
    const auto frames = r.audioFrames();
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[0].time, 1000000000);
}

TEST(M2TSProgram, TablesAndTrackChoice) {
    ScriptedTrackPreferences eng;
    eng.language = "eng";
    ScriptedTrackPreferences byPid;
    byPid.pid = 0x101;
    struct Case {
        const char* name;
        std::vector<EsEntry> streams;
        TrackPreferences* prefs;
        int32_t pid;
        int32_t codec;
        size_t frames;  // only PID 0x100 carries PES packets
    };
    const Case cases[] = {
        {"lowest audio PID without preferences", {{0x81, 0x101, {}}, {0x0F, 0x100, {}}}, nullptr, 0x100, kCodecAAC, 4},
        {"language preference",
         {{0x0F, 0x100, demuxtest::languageDescriptor("fre")}, {0x0F, 0x101, demuxtest::languageDescriptor("eng")}},
         &eng,
         0x101,
         kCodecAAC,
         0},
        {"preferred PID", {{0x0F, 0x100, {}}, {0x81, 0x101, {}}}, &byPid, 0x101, kCodecAC3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TsRun r(simpleAacStream(c.streams).out, 188, c.prefs);
        // Entries left from an earlier program go with the next program map; none are added.
        r.ts().getTrackInfo().audio.push_back({true, "old", "fre"});
        r.ts().getTrackInfo().captions.push_back({});
        r.rig.run();
        EXPECT_TRUE(r.ts().getTrackInfo().empty());
        EXPECT_EQ(r.ts().selectedAudioPid(), c.pid);
        EXPECT_EQ(r.ts().format().audioCodec, c.codec);
        // PES of the PIDs not chosen are dropped.
        EXPECT_EQ(r.audioFrames().size(), c.frames);
    }
    ASSERT_EQ(eng.reported.size(), 2u);
    EXPECT_EQ(eng.reported[0].language, "fre");
    EXPECT_EQ(eng.reported[1].pid, 0x101);
    EXPECT_EQ(eng.reported[1].language, "eng");
}

TEST(M2TSProgram, AudioTrackByIndexAndCancel) {
    TsRun r(simpleAacStream({{0x1B, 0x200, {}}, {0x0F, 0x100, {}}, {0x87, 0x300, {}}}).out);
    r.ts().parseHeader(&r.rig.completion);
    ASSERT_EQ(r.rig.completion.doneCount, 1);
    EXPECT_EQ(r.ts().format().videoCodec, kCodecH264);
    EXPECT_EQ(r.ts().selectAudioTrack(1), kDemuxOk);
    EXPECT_EQ(r.ts().selectedAudioPid(), 0x300);
    EXPECT_EQ(r.ts().format().audioCodec, kCodecEAC3);
    EXPECT_EQ(r.ts().selectAudioTrack(2), kDemuxNoSuchTrack);
    EXPECT_TRUE(r.ts().isElementaryPid(0x200));
    EXPECT_FALSE(r.ts().isElementaryPid(0x201));
    r.ts().cancelParse();
    EXPECT_EQ(r.ts().getState(), M2TSDemuxer::kCancelled);
}

TEST(M2TSProgram, LastProgramOfThePatWins) {
    TsWriter w;
    w.section(0, demuxtest::pat({{1, 0x200}, {0, 0x10}, {2, kPmtPid}}));
    w.section(kPmtPid, demuxtest::pmt({{0x0F, 0x100, {}}}));
    w.pes(0x100, aacPes(0));
    w.pes(0x100, aacPes(90000));
    TsRun r(w.out);
    r.rig.run();
    EXPECT_EQ(r.ts().pmtPid(), kPmtPid);
    EXPECT_EQ(r.ts().programNumber(), 2);
    EXPECT_EQ(r.audioFrames().size(), 4u);
}

TEST(M2TSProgram, ProgramMapAcrossTwoPacketsIsReassembled) {
    // Enough component names on the video entry to push the audio entry into the second packet.
    Bytes names;
    for (int i = 0; i < 12; ++i) {
        Bytes d{0xA3, 18, 0, 0, 0, 0, 0, 0, 0, 8};
        d.insert(d.end(), 8, uint8_t('a' + i));
        d.resize(20, ' ');
        names.insert(names.end(), d.begin(), d.end());
    }
    const Bytes section = demuxtest::pmt({{0x1B, 0x200, names}, {0x0F, 0x100, demuxtest::languageDescriptor("eng")}});
    ASSERT_GT(section.size(), 184u);
    TsWriter w;
    w.section(0, demuxtest::pat({{1, kPmtPid}}));
    w.section(kPmtPid, section);
    // A second copy of the table: its continuation packet must not be read as a table start.
    w.section(kPmtPid, section);
    w.pes(0x100, aacPes(0));
    w.pes(0x100, aacPes(90000));
    TsRun r(w.out);
    r.rig.run();
    ASSERT_EQ(r.ts().programStreamCount(), 2u);
    EXPECT_EQ(r.ts().programStream(1).pid, 0x100);
    EXPECT_EQ(r.ts().selectedAudioPid(), 0x100);
    EXPECT_EQ(r.audioFrames().size(), 4u);
}

TEST(M2TSProgram, SectionsThatCannotBeTablesAreIgnored) {
    TsWriter w;
    w.section(0, demuxtest::pat({{1, kPmtPid}}));
    w.section(kPmtPid, demuxtest::pmt({{0x0F, 0x100, {}}}));
    // An oversized section length, then a continuation without a start on the PMT PID.
    Bytes huge = demuxtest::pmt({{0x81, 0x300, {}}});
    huge[1] = 0xB3;
    huge[2] = 0xFF;
    w.section(kPmtPid, huge);
    w.packet(kPmtPid, false, demuxtest::pmt({{0x81, 0x300, {}}}));
    w.pes(0x100, aacPes(0));
    w.pes(0x100, aacPes(90000));
    TsRun r(w.out);
    r.rig.run();
    ASSERT_EQ(r.ts().programStreamCount(), 1u);
    EXPECT_EQ(r.ts().programStream(0).pid, 0x100);
    EXPECT_EQ(r.audioFrames().size(), 4u);
}

TEST(M2TSPes, HeaderAndLengthEdges) {
    TsWriter w;
    w.section(0, demuxtest::pat({{1, kPmtPid}}));
    w.section(kPmtPid, demuxtest::pmt({{0x0F, 0x100, {}}}));
    w.pes(0x100, aacPes(90000));
    // Announces more bytes than it carries: dropped at the next payload start.
    w.pes(0x100, aacPes(180000, 2, 1000));
    w.pes(0x100, aacPes(270000, 2, -1));  // length 0: taken whatever its size
    w.pes(0x100, aacPes(360000));
    TsRun r(w.out);
    r.rig.run();
    const auto frames = r.audioFrames();
    ASSERT_EQ(frames.size(), 6u);
    EXPECT_EQ(frames[0].time, 1000000000);
    EXPECT_EQ(frames[2].time, 3000000000);
    EXPECT_EQ(frames[4].time, 4000000000);
    EXPECT_EQ(frames[5].time, 4000000000 + 21333333);
}

TEST(M2TSPes, TimedMetadataTagsComeAtTheirPesTime) {
    TsWriter w;
    w.section(0, demuxtest::pat({{1, kPmtPid}}));
    w.section(kPmtPid, demuxtest::pmt({{0x0F, 0x100, {}}, {0x15, 0x102, {}}}));
    const Bytes tag = demuxtest::id3Tag(-1, 40);
    w.pes(0x102, demuxtest::pesPacket(0xBD, 45000, tag));
    // A tag whose size byte is not syncsafe is refused and reported.
    Bytes bad = tag;
    bad[9] = 0x80;
    w.pes(0x102, demuxtest::pesPacket(0xBD, 90000, bad));
    w.pes(0x100, aacPes(90000));
    TsRun r(w.out);
    r.rig.run();
    const auto tags = r.rig.receiver.samplesOf(kMediaData, kSampleID3Tag);
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_EQ(tags[0].payload, tag);
    EXPECT_EQ(tags[0].time, 500000000);
    EXPECT_EQ(r.rig.receiver.errors(), (std::vector<int32_t>{kDemuxParseError}));
    EXPECT_EQ(r.audioFrames().size(), 2u);
}

TEST(M2TSRuns, FlushWithDiscardForgetsTheSegment) {
    TsWriter w;
    w.section(0, demuxtest::pat({{1, kPmtPid}}));
    w.section(kPmtPid, demuxtest::pmt({{0x0F, 0x100, {}}}));
    w.pes(0x100, aacPes(90000));
    // A PES the segment ends inside of: kept for the next segment without the final flush.
    w.pes(0x100, aacPes(180000, 2, 1000));
    TsRun r(w.out);
    r.ts().parseHeader(&r.rig.completion);
    r.ts().parse(0);
    EXPECT_EQ(r.audioFrames().size(), 2u);
    EXPECT_TRUE(r.ts().hasPendingData());
    r.ts().flush(true);
    EXPECT_FALSE(r.ts().hasPendingData());
    EXPECT_EQ(r.ts().getState(), M2TSDemuxer::kIdle);
    // The program layout survives a flush; a reset forgets it.
    EXPECT_FALSE(r.ts().needsHeader());
    r.ts().reset();
    EXPECT_TRUE(r.ts().needsHeader());
    EXPECT_EQ(r.ts().programStreamCount(), 0u);
    EXPECT_EQ(r.ts().format().audioCodec, kNoCodec);
}

TEST(M2TSRuns, HeaderStopsAtTheProgramMapAndKeepsTheRestForTheParse) {
    const Bytes stream = simpleAacStream().out;
    TsRun r(stream, int32_t(stream.size()));
    r.ts().parseHeader(&r.rig.completion);
    EXPECT_EQ(r.rig.completion.doneCount, 1);
    EXPECT_EQ(r.ts().getState(), M2TSDemuxer::kHeaderRead);
    EXPECT_FALSE(r.ts().needsHeader());
    EXPECT_TRUE(r.rig.receiver.samples().empty());
    EXPECT_EQ(r.ts().parse(1), kDemuxEndOfData);
    EXPECT_EQ(r.audioFrames().size(), 4u);
    EXPECT_EQ(r.ts().getState(), M2TSDemuxer::kEnded);
}

TEST(M2TSRuns, SourceFailuresAreReported) {
    struct Case {
        int32_t code;
        int32_t state;
    };
    const Case cases[] = {{kDemuxSourceAborted, M2TSDemuxer::kAborted}, {5, M2TSDemuxer::kSourceFailed}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        TsRun r(simpleAacStream().out);
        r.rig.source.failAt(188 * 3, c.code);
        r.rig.run();
        EXPECT_EQ(r.rig.receiver.errors(), (std::vector<int32_t>{c.code}));
        EXPECT_EQ(r.ts().getState(), c.state);
        EXPECT_EQ(r.rig.receiver.endCount(), 0);
    }
    TsRun none(Bytes{});
    none.ts().parseHeader(&none.rig.completion);
    EXPECT_EQ(none.rig.completion.lastCode, kDemuxEndOfData);
}

TEST(M2TSRuns, ParseForStopsOnceTheSpanIsCovered) {
    TsWriter w;
    w.section(0, demuxtest::pat({{1, kPmtPid}}));
    w.section(kPmtPid, demuxtest::pmt({{0x0F, 0x100, {}}}));
    for (int i = 0; i < 10; ++i) w.pes(0x100, aacPes(90000 * i));
    TsRun r(w.out, 188);
    r.ts().parseHeader(&r.rig.completion);
    EXPECT_EQ(r.ts().parseFor(0, 2500000000), kDemuxOk);
    EXPECT_LT(r.rig.source.position(), w.out.size());
    EXPECT_EQ(r.ts().parseFor(0, INT64_MAX), kDemuxEndOfData);
    EXPECT_EQ(r.rig.receiver.endCount(), 1);
}

TEST(M2TSRuns, StopDuringTheParseEndsIt) {
    // The receiver stops the demuxer from inside its first delivery.
    struct StoppingReceiver : RecordingReceiver {
        void deliver(MediaSample* sample, int32_t flags) override {
            RecordingReceiver::deliver(sample, flags);
            if (demuxer != nullptr) demuxer->stop();
        }
        M2TSDemuxer* demuxer = nullptr;
    };
    TsWriter w;
    w.section(0, demuxtest::pat({{1, kPmtPid}}));
    w.section(kPmtPid, demuxtest::pmt({{0x0F, 0x100, {}}}));
    for (int i = 0; i < 20; ++i) w.pes(0x100, aacPes(90000 * i));
    M2TSDemuxer demuxer;
    StoppingReceiver receiver;
    BlockSource source(w.out, 188);
    source.attach(&demuxer);
    demuxer.setPeer(&source);
    demuxer.link(&receiver);
    demuxer.parseHeader(nullptr);
    receiver.demuxer = &demuxer;
    EXPECT_EQ(demuxer.parse(0), kDemuxOk);
    EXPECT_TRUE(source.stopped());
    EXPECT_LT(source.position(), w.out.size());
    // A stopped frame parser drops the frame it was cutting: no more than the first PES's two.
    EXPECT_LE(receiver.samplesOf(kMediaAudio, kSampleAudioFrame).size(), 2u);
    demuxer.link(nullptr);
    demuxer.setPeer(nullptr);
}

}  // namespace
