// The ZLV file parser: its file header, the two-second steps on the owner's thread, and its own
// thread run, paused and stopped.
#include <gtest/gtest.h>

#include "ZLVTestSupport.h"
#include "mediasdk/demux/ZLVParser.h"
#include "mediasdk/engine/samples/MediaSample.h"
#include "mediasdk/kernel/IKernel.h"

using namespace mediasdk;

namespace {

using namespace zlvtest;

const Bytes kFrame = {1, 2, 3};

Bytes tagsAt(const std::vector<uint32_t>& timesMs) {
    Bytes out;
    for (uint32_t t : timesMs) {
        const Bytes one = audioTag(t, 1, kFrame);
        out.insert(out.end(), one.begin(), one.end());
    }
    return out;
}

std::vector<int64_t> timesOf(const RecordingReceiver& receiver) {
    std::vector<int64_t> out;
    for (const RecordedSample& s : receiver.samples()) out.push_back(s.time / kNanosPerMs);
    return out;
}

// The kernel's threads need its process state.
class ZlvParserTest : public ::testing::Test {
protected:
    void SetUp() override { kernel::startup(0, nullptr, nullptr); }
    void TearDown() override { kernel::shutdown(); }
};

// The header is skipped by its DataOffset: the rest of the header and the first previous size.
TEST_F(ZlvParserTest, FirstTagFoundThroughDataOffset) {
    struct Case {
        uint32_t dataOffset;
        size_t extra;
        std::vector<int32_t> firstRequests;
    };
    for (const Case& c : std::vector<Case>{{9, 0, {9, 4, 11}}, {13, 4, {9, 8, 11}}, {5, 0, {9, 11}}}) {
        SCOPED_TRACE(c.dataOffset);
        Bytes file = concat({fileHeader(c.dataOffset, c.extra), tagsAt({0, 40})});
        if (c.dataOffset == 5) file.erase(file.begin() + 9, file.begin() + 13);  // no previous size either
        for (size_t chunk : kChunks) {
            ZlvRig rig(new ZLVParser(), file, chunk);
            rig.drain();  // before any parse the limit is 0: every tag is taken
            EXPECT_EQ(timesOf(rig.receiver), (std::vector<int64_t>{0, 40}));
            const auto& requests = rig.source.requests();
            ASSERT_GE(requests.size(), c.firstRequests.size());
            EXPECT_EQ(std::vector<int32_t>(requests.begin(), requests.begin() + long(c.firstRequests.size())),
                      c.firstRequests);
        }
    }
}

TEST_F(ZlvParserTest, BadFileHeaders) {
    {
        // Not ZLV: nothing comes out, no end is signalled, and the run stops for good.
        ZlvRig rig(new ZLVParser(), concat({Bytes{'Z', 'L', 'X', 1, 5, 0, 0, 0, 9, 0, 0, 0, 0}, tagsAt({0})}), 0);
        rig.drain();
        EXPECT_EQ(rig.reader->state(), ZLVFragmentReader::kNotZLV);
        EXPECT_TRUE(rig.receiver.samples().empty());
        EXPECT_EQ(rig.receiver.endCount(), 0);
    }
    for (uint32_t dataOffset : {0u, 4u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(dataOffset);
        ZlvRig rig(new ZLVParser(), concat({fileHeader(dataOffset), tagsAt({0})}), 0);
        rig.drain();
        EXPECT_EQ(rig.reader->state(), ZLVFragmentReader::kFailed);
        EXPECT_EQ(rig.receiver.endCount(), 1);
        EXPECT_TRUE(rig.receiver.samples().empty());
    }
}

// Each parse reads on by two seconds: the tags stamped before the limit, stopping at the header
// of the first one at or past it, whose body the next parse reads.
TEST_F(ZlvParserTest, ParseReadsAheadInTwoSecondSteps) {
    const Bytes file = concat({fileHeader(), tagsAt({0, 1000, 1999, 2000, 2001, 3999, 4000, 4500})});
    for (size_t chunk : kChunks) {
        SCOPED_TRACE("chunk " + std::to_string(chunk));
        ZlvRig rig(new ZLVParser(), file, chunk);
        auto& parser = static_cast<ZLVParser&>(*rig.reader);
        const std::vector<std::vector<int64_t>> steps = {
            {0, 1000, 1999}, {0, 1000, 1999, 2000, 2001, 3999}, {0, 1000, 1999, 2000, 2001, 3999, 4000, 4500}};
        for (size_t i = 0; i < steps.size(); ++i) {
            EXPECT_EQ(parser.parse(0), kDemuxOk);
            rig.drain();  // the data arriving in chunks lets the step finish
            EXPECT_EQ(parser.timeLimit(), int64_t(i + 1) * ZLVParser::kParseStep);
            EXPECT_EQ(timesOf(rig.receiver), steps[i]);
        }
        EXPECT_EQ(rig.source.position(), file.size());
    }
}

// A receiver that pauses the parser when the first sample comes.
class PausingReceiver : public RecordingReceiver {
public:
    void deliver(MediaSample* sample, int32_t flags) override {
        RecordingReceiver::deliver(sample, flags);
        if (parser != nullptr) parser->setMode(ZLVFragmentReader::kModePause);
        parser = nullptr;
    }
    ZLVParser* parser = nullptr;
};

TEST_F(ZlvParserTest, ThreadRunsPausesAndStops) {
    const Bytes file = concat({fileHeader(), tagsAt({0, 40, 80, 120})});
    ZLVParser parser;
    ExactSource source(file, 0);
    PausingReceiver receiver;
    source.attach(&parser);
    parser.setPeer(&source);
    parser.link(&receiver);

    RecordingCompletion completion;
    receiver.parser = &parser;
    EXPECT_EQ(parser.parseHeader(&completion), kDemuxOk);
    parser.setMode(ZLVFragmentReader::kModeRun);
    ASSERT_TRUE(receiver.waitForSamples(1));
    // The pause is seen at the pump's next check: one sample, however long the thread had.
    parser.stop();
    EXPECT_FALSE(parser.threadRunning());
    ASSERT_TRUE(completion.waitForOutcome());
    EXPECT_EQ(completion.doneCount, 1);
    EXPECT_EQ(receiver.samples().size(), 1u);
    parser.stop();  // already stopped: returns at once

    // The owner goes on with its own steps from where the thread left off.
    parser.parse(0);
    EXPECT_EQ(receiver.samples().size(), 4u);
    parser.link(nullptr);
    parser.setPeer(nullptr);
}

// Data that comes late from another thread wakes the parked thread; the end of the data and a
// broken stream park it instead of asking again and again.
TEST_F(ZlvParserTest, ThreadWaitsForLateDataAndParksAtTheEnd) {
    const Bytes file = concat({fileHeader(), tagsAt({0, 40, 80}), Bytes{0, 0, 0, 3, 'x'}});
    ZLVParser parser;
    ExactSource source(file, 5);
    RecordingReceiver receiver;
    source.attach(&parser);
    parser.setPeer(&source);
    parser.link(&receiver);
    RecordingCompletion completion;
    parser.parseHeader(&completion);
    parser.setMode(ZLVFragmentReader::kModeRun);
    // The chunks arrive from this thread, whatever the parser's thread is doing meanwhile: a
    // request waiting for them is served from here.
    while (source.arrive()) {
    }
    ASSERT_TRUE(receiver.waitForSamples(3));
    ASSERT_TRUE(receiver.waitForEnd());
    // Each wake of a failed stream says so once; a spinning thread would say it without end.
    parser.setMode(ZLVFragmentReader::kModeRun);
    parser.stop();
    EXPECT_LE(receiver.endCount(), 3);
    EXPECT_EQ(parser.state(), ZLVFragmentReader::kFailed);
    parser.link(nullptr);
    parser.setPeer(nullptr);
}

TEST_F(ZlvParserTest, NotZlvEndsTheThreadWithoutCompletion) {
    ZLVParser parser;
    ExactSource source(Bytes{'F', 'L', 'X', 1, 5, 0, 0, 0, 9, 0, 0, 0, 0}, 0);
    RecordingReceiver receiver;
    source.attach(&parser);
    parser.setPeer(&source);
    parser.link(&receiver);
    RecordingCompletion completion;
    parser.parseHeader(&completion);
    parser.setMode(ZLVFragmentReader::kModeRun);
    parser.stop();
    EXPECT_EQ(completion.doneCount, 0);
    EXPECT_TRUE(receiver.samples().empty());
    parser.link(nullptr);
    parser.setPeer(nullptr);
}

}  // namespace
