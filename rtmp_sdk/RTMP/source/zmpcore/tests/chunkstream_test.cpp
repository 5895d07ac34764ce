#include "zmpcore/rtmpchunkifier.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <set>

#include "zmpcore/protocolerror.h"
#include "zmpcore/rtmpmesginterpreter.h"
#include "zmpcore/rtmpscheduler.h"
#include "zmpcore/testing/controllerdoubles.h"
#include "zmpcore/testing/testutil.h"

using namespace zmp;

namespace {

using namespace coretest;

constexpr auto kVideo = EMessageType::kMessageType_Video;
constexpr auto kAudio = EMessageType::kMessageType_Audio;
constexpr auto kNormal = EMessagePriority::kMessagePriority_Normal;

class CollectingSink : public IMessageSink, public std::enable_shared_from_this<CollectingSink> {
 public:
  void PushMessage(std::unique_ptr<IMessage> message) override {
    messages.emplace_back(dynamic_cast<IRtmpMessage*>(message.release()));
  }
  std::vector<std::unique_ptr<IRtmpMessage>> messages;
};

// A writer (scheduler + chunkifier) and, separately, a reader chunkifier with a collecting sink.
class ChunkStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureProtocols();
    writer->SetMessagePump(scheduler.get());
    reader->SetMessageSink(sink.get());
  }

  void Queue(EMessageType type, unsigned stream, unsigned timestamp, std::size_t size,
             EMessagePriority priority = kNormal) {
    scheduler->EnqueueMessage(Message(type, stream, timestamp, Pattern(size, static_cast<std::uint8_t>(timestamp))),
                              static_cast<int>(stream), priority);
  }

  std::vector<Bytes> Chunks() {
    std::vector<Bytes> chunks;
    while (auto chunk = writer->FetchBytes()) chunks.push_back(ToBytes(chunk));
    return chunks;
  }

  static unsigned ChunkType(const Bytes& chunk) { return chunk[0] & 0xC0; }

  void Feed(const Bytes& bytes) { reader->PushBytes(Buffer(bytes)); }

  std::shared_ptr<RtmpScheduler> scheduler = std::make_shared<RtmpScheduler>();
  std::shared_ptr<RtmpChunkifier> writer = RtmpChunkifier::Create();
  std::shared_ptr<RtmpChunkifier> reader = RtmpChunkifier::Create();
  std::shared_ptr<CollectingSink> sink = std::make_shared<CollectingSink>();
};

TEST(ChunkBasicHeader, IdsEncodeInOneTwoOrThreeBytes) {
  struct Case {
    unsigned id;
    Bytes encoded;
  };
  const Case cases[] = {{2, {0x02}},           {63, {0x3F}},          {64, {0x00, 0x00}},
                        {319, {0x00, 0xFF}},   {320, {0x01, 0x00, 0x01}}, {65599, {0x01, 0xFF, 0xFF}}};
  auto state = RtmpChunkState::Create();
  for (const Case& c : cases) {
    const unsigned length = state->UpdateChunkControlData(c.id);
    EXPECT_EQ(Bytes(state->BasicHeader(), state->BasicHeader() + length), c.encoded) << c.id;
  }
  EXPECT_THROW(GetHeaderSize(0x20), Exception);
}

TEST_F(ChunkStreamTest, MessageIsCutAtTheChunkSize) {
  Queue(kVideo, 1, 40, 300);
  const auto chunks = Chunks();
  ASSERT_EQ(chunks.size(), 3u);
  EXPECT_EQ(chunks[0].size(), 1u + 11 + 128);
  EXPECT_EQ(chunks[1].size(), 1u + 128);
  EXPECT_EQ(chunks[2].size(), 1u + 44);
  EXPECT_EQ(ChunkType(chunks[0]), 0x00u);
  EXPECT_EQ(ChunkType(chunks[1]), 0xC0u);
  EXPECT_EQ(ChunkType(chunks[2]), 0xC0u);
  // First chunk stream of a new context is 3; the header is time, length, type, stream (LE).
  EXPECT_EQ(chunks[0][0] & 0x3F, 3);
  EXPECT_EQ(Bytes(chunks[0].begin() + 1, chunks[0].begin() + 12),
            (Bytes{0, 0, 40, 0, 1, 0x2C, 9, 1, 0, 0, 0}));
}

TEST_F(ChunkStreamTest, LargeChunkPayloadsAreSharedWithTheMessageAndGiveTheSameBytes) {
  // 4196 bytes at 4096-byte chunks: the first payload is shared, the 100-byte rest is copied.
  scheduler->EnqueueMessage(Message(EMessageType::kMessageType_SetChunkSize, 0, 0, {0, 0, 0x10, 0x00}), 0,
                            EMessagePriority::kMessagePriority_Highest);
  ASSERT_TRUE(writer->FetchBytes());
  const Bytes payload = Pattern(4196, 7);
  auto message = Message(kVideo, 1, 40, payload);
  const std::byte* storage = message->getBuffer()->GetContiguousBuffer(0).first;
  scheduler->EnqueueMessage(std::move(message), 1, kNormal);
  auto first = writer->FetchBytes();
  auto second = writer->FetchBytes();
  ASSERT_TRUE(first && second);
  EXPECT_FALSE(writer->FetchBytes());  // the scheduler has let go of the message
  ASSERT_EQ(first->NumContiguousBuffers(), 2u);
  EXPECT_EQ(first->GetContiguousBuffer(1).first, storage);
  EXPECT_EQ(second->NumContiguousBuffers(), 1u);
  // The shared chunk still holds the payload: its bytes are those of a copied chunk.
  Bytes expected = {0x03, 0, 0, 40, 0, 0x10, 0x64, 9, 1, 0, 0, 0};
  expected.insert(expected.end(), payload.begin(), payload.begin() + 4096);
  EXPECT_EQ(ToBytes(first), expected);
  expected = {0xC3};
  expected.insert(expected.end(), payload.begin() + 4096, payload.end());
  EXPECT_EQ(ToBytes(second), expected);
}

TEST_F(ChunkStreamTest, HeaderTypeFollowsWhatRepeats) {
  struct Step {
    EMessageType type;
    unsigned timestamp;
    std::size_t size;
    unsigned chunkType;
  };
  const Step steps[] = {
      {kVideo, 10, 50, 0x00},  // first message of the chunk stream
      {kVideo, 30, 50, 0x80},  // same length and type, delta 20 (the saved "delta" was absolute 10)
      {kVideo, 50, 50, 0xC0},  // same delta again
      {kVideo, 60, 50, 0x80},  // another delta
      {kVideo, 70, 60, 0x40},  // another length
      {kAudio, 80, 60, 0x40},  // another type
      {kAudio, 75, 60, 0x00},  // time went back
  };
  for (const Step& step : steps) {
    Queue(step.type, 1, step.timestamp, step.size);
    const auto chunks = Chunks();
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(ChunkType(chunks[0]), step.chunkType) << step.timestamp;
    Feed(chunks[0]);
  }
  // The reader rebuilds every time stamp from those headers.
  ASSERT_EQ(sink->messages.size(), std::size(steps));
  for (std::size_t i = 0; i < std::size(steps); ++i) EXPECT_EQ(sink->messages[i]->getMessageTime(), steps[i].timestamp);
}

TEST_F(ChunkStreamTest, MessageAfterTimestampZeroStartsWithAFullHeader) {
  Queue(kVideo, 1, 0, 10);
  Queue(kVideo, 1, 5, 10);
  const auto chunks = Chunks();
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(ChunkType(chunks[1]), 0x00u);
}

// After a type 0 header the saved timestamp field holds an absolute time; peers read a type 3
// header for a new message there as a delta of 0, so the next message must spell its delta out.
TEST_F(ChunkStreamTest, NewMessageAfterAFullHeaderSpellsOutItsDelta) {
  struct Case {
    const char* name;
    std::vector<unsigned> timestamps;
    // Chunk type, then the bytes of the message header that follow the basic header.
    std::vector<std::pair<unsigned, Bytes>> headers;
  };
  const Case cases[] = {
      {"same-size audio from time 0",
       {0, 50, 100, 150},
       {{0x00, {0, 0, 0, 0, 0, 10, 8, 1, 0, 0, 0}},
        {0x00, {0, 0, 50, 0, 0, 10, 8, 1, 0, 0, 0}},
        {0x80, {0, 0, 50}},
        {0xC0, {}}}},
      {"delta equal to the first absolute time",
       {10, 20, 30},
       {{0x00, {0, 0, 10, 0, 0, 10, 8, 1, 0, 0, 0}}, {0x80, {0, 0, 10}}, {0xC0, {}}}},
      {"extended first time, same extended delta",
       {0x1000000, 0x2000000},
       {{0x00, {0xFF, 0xFF, 0xFF, 0, 0, 10, 8, 1, 0, 0, 0, 0x01, 0, 0, 0}},
        {0x80, {0xFF, 0xFF, 0xFF, 0x01, 0, 0, 0}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scheduler = std::make_shared<RtmpScheduler>();
    writer = RtmpChunkifier::Create();
    reader = RtmpChunkifier::Create();
    sink = std::make_shared<CollectingSink>();
    SetUp();
    for (unsigned t : c.timestamps) Queue(kAudio, 1, t, 10);
    const auto chunks = Chunks();
    ASSERT_EQ(chunks.size(), c.headers.size());
    for (std::size_t i = 0; i < chunks.size(); ++i) {
      const auto& [type, header] = c.headers[i];
      EXPECT_EQ(ChunkType(chunks[i]), type) << i;
      ASSERT_EQ(chunks[i].size(), 1 + header.size() + 10) << i;
      EXPECT_EQ(Bytes(chunks[i].begin() + 1, chunks[i].begin() + 1 + static_cast<long>(header.size())), header) << i;
      Feed(chunks[i]);
    }
    ASSERT_EQ(sink->messages.size(), c.timestamps.size());
    for (std::size_t i = 0; i < c.timestamps.size(); ++i)
      EXPECT_EQ(sink->messages[i]->getMessageTime(), c.timestamps[i]) << i;
  }
}

TEST_F(ChunkStreamTest, ExtendedTimestampOnEveryChunkAndReadBack) {
  Queue(kVideo, 1, 0x1000000, 200);
  const auto chunks = Chunks();
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(Bytes(chunks[0].begin() + 1, chunks[0].begin() + 4), (Bytes{0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(Bytes(chunks[0].begin() + 12, chunks[0].begin() + 16), (Bytes{0x01, 0x00, 0x00, 0x00}));
  EXPECT_EQ(chunks[1].size(), 1u + 4 + 72);
  EXPECT_EQ(Bytes(chunks[1].begin() + 1, chunks[1].begin() + 5), (Bytes{0x01, 0x00, 0x00, 0x00}));
  for (const auto& chunk : chunks) Feed(chunk);
  ASSERT_EQ(sink->messages.size(), 1u);
  EXPECT_EQ(sink->messages[0]->getMessageTime(), 0x1000000u);
  EXPECT_EQ(ToBytes(sink->messages[0]->getBuffer()), Pattern(200, 0));
}

TEST_F(ChunkStreamTest, LongAudioAsksForLargerChunks) {
  struct Case {
    std::size_t size;
    unsigned requested;  // 0: no request
  };
  for (const Case& c : {Case{2000, 1024}, Case{600, 600}, Case{100, 0}}) {
    auto recorder = std::make_shared<EventRecorder>();
    auto fresh = RtmpChunkifier::Create();
    auto queue = std::make_shared<RtmpScheduler>();
    fresh->SetMessagePump(queue.get());
    setObserver(std::static_pointer_cast<IEventSource>(fresh), recorder, "", EEventId::kEventId_ChangeOutChunkSize);
    queue->EnqueueMessage(Message(kAudio, 1, 1, Pattern(c.size)), 1, EMessagePriority::kMessagePriority_High);
    ASSERT_TRUE(fresh->FetchBytes());
    if (c.requested == 0) {
      EXPECT_EQ(recorder->Count(EEventId::kEventId_ChangeOutChunkSize), 0) << c.size;
    } else {
      ASSERT_EQ(recorder->Count(EEventId::kEventId_ChangeOutChunkSize), 1) << c.size;
      EXPECT_EQ(getPropertyValue<unsigned>(recorder->Last(EEventId::kEventId_ChangeOutChunkSize),
                                           EPropertyId::kPropertyId_ChunkSize),
                c.requested);
    }
  }
}

// Long audio behind a video frame that is on its way: each larger chunk size the writer asks for
// (the interpreter queues its Set Chunk Size) goes out only when no chunk stream has a message
// partly written, and every chunk carries what the chunk size in force allows.
TEST_F(ChunkStreamTest, ChunkSizeChangesOnlyBetweenMessages) {
  auto interpreter = std::make_shared<RtmpInterpreter>(false);
  interpreter->SetScheduler(scheduler);
  setObserver(std::static_pointer_cast<IEventSource>(writer), interpreter, "", EEventId::kEventId_ChangeOutChunkSize);
  Queue(kVideo, 1, 0, 5000, EMessagePriority::kMessagePriority_Low);
  for (unsigned i = 0; i < 6; ++i) Queue(kAudio, 1, i * 23, 300 + i * 150, EMessagePriority::kMessagePriority_High);
  Queue(kVideo, 1, 40, 3000, EMessagePriority::kMessagePriority_Low);

  struct Stream {
    unsigned remaining = 0, length = 0, type = 0;
  };
  std::map<unsigned, Stream> streams;
  unsigned chunkSize = 128;
  std::vector<unsigned> sizes;
  int messages = 0;
  for (const Bytes& chunk : Chunks()) {
    const unsigned fmt = ChunkType(chunk) >> 6;
    const unsigned id = chunk[0] & 0x3F;
    const unsigned headerSize = fmt == 0 ? 11 : fmt == 1 ? 7 : fmt == 2 ? 3 : 0;
    ASSERT_GE(chunk.size(), 1u + headerSize);
    Stream& stream = streams[id];
    if (fmt <= 1) {
      ASSERT_EQ(stream.remaining, 0u) << "a new header in the middle of a message";
      stream.length = (chunk[4] << 16) | (chunk[5] << 8) | chunk[6];
      stream.type = chunk[7];
    }
    if (stream.remaining == 0) {
      stream.remaining = stream.length;
      ++messages;
    }
    const unsigned payload = static_cast<unsigned>(chunk.size()) - 1 - headerSize;
    ASSERT_EQ(payload, std::min(chunkSize, stream.remaining));
    stream.remaining -= payload;
    if (stream.type == static_cast<unsigned>(EMessageType::kMessageType_SetChunkSize)) {
      for (const auto& [other, state] : streams)
        EXPECT_EQ(state.remaining, 0u) << "chunk stream " << other << " is partly written at a chunk size change";
      chunkSize = (chunk[chunk.size() - 4] << 24) | (chunk[chunk.size() - 3] << 16) | (chunk[chunk.size() - 2] << 8) |
                  chunk[chunk.size() - 1];
      sizes.push_back(chunkSize);
    }
  }
  // Asked for once each, largest so far: 300 (the first audio), then what the later ones want.
  ASSERT_FALSE(sizes.empty());
  EXPECT_EQ(sizes.front(), 300u);
  EXPECT_TRUE(std::is_sorted(sizes.begin(), sizes.end()));
  EXPECT_EQ(std::set<unsigned>(sizes.begin(), sizes.end()).size(), sizes.size());
  EXPECT_EQ(messages, 8 + static_cast<int>(sizes.size()));
}

TEST_F(ChunkStreamTest, SetChunkSizeAppliesAfterItIsWritten) {
  scheduler->EnqueueMessage(Message(EMessageType::kMessageType_SetChunkSize, 0, 0, {0, 0, 0x10, 0}), 0,
                            EMessagePriority::kMessagePriority_Highest);
  Queue(kVideo, 1, 1, 5000);
  const auto chunks = Chunks();
  ASSERT_EQ(chunks.size(), 3u);
  EXPECT_EQ(chunks[0][0], 0x02);  // protocol-control messages use chunk stream 2
  EXPECT_EQ(chunks[1].size(), 1u + 11 + 4096);
  EXPECT_EQ(chunks[2].size(), 1u + 904);
}

TEST_F(ChunkStreamTest, InterleavedMessagesOfTwoChunkStreamsReassemble) {
  Queue(kVideo, 1, 1000, 1000, EMessagePriority::kMessagePriority_Low);
  Queue(kAudio, 1, 2000, 1000, EMessagePriority::kMessagePriority_High);
  const auto chunks = Chunks();
  ASSERT_GT(chunks.size(), 10u);
  EXPECT_NE(chunks[0][0] & 0x3F, chunks[1][0] & 0x3F);  // the queues alternate at first
  for (const auto& chunk : chunks) Feed(chunk);
  ASSERT_EQ(sink->messages.size(), 2u);
  for (const auto& message : sink->messages) {
    const unsigned t = message->getMessageTime();
    ASSERT_TRUE(t == 1000u || t == 2000u);
    EXPECT_EQ(message->getMessageType(), t == 1000u ? kVideo : kAudio);
    EXPECT_EQ(ToBytes(message->getBuffer()), Pattern(1000, static_cast<std::uint8_t>(t)));
  }
}

TEST_F(ChunkStreamTest, TypeThreeStartingAMessageRepeatsTheDelta) {
  Bytes wire = {0x03, 0, 0, 100, 0, 0, 3, 9, 1, 0, 0, 0, 'a', 'b', 'c'};   // type 0, time 100
  const Bytes second = {0x83, 0, 0, 10, 'd', 'e', 'f'};                      // type 2, delta 10
  const Bytes third = {0xC3, 'g', 'h', 'i'};                                 // type 3, new message
  wire.insert(wire.end(), second.begin(), second.end());
  wire.insert(wire.end(), third.begin(), third.end());
  Feed(wire);
  ASSERT_EQ(sink->messages.size(), 3u);
  EXPECT_EQ(sink->messages[0]->getMessageTime(), 100u);
  EXPECT_EQ(sink->messages[1]->getMessageTime(), 110u);
  EXPECT_EQ(sink->messages[2]->getMessageTime(), 120u);
  EXPECT_EQ(sink->messages[2]->GetStreamId(), 1u);
  EXPECT_EQ(ToBytes(sink->messages[2]->getBuffer()), (Bytes{'g', 'h', 'i'}));
}

TEST_F(ChunkStreamTest, EmptyMessageIsDeliveredWithoutPayload) {
  Feed({0x03, 0, 0, 1, 0, 0, 0, 20, 0, 0, 0, 0});
  ASSERT_EQ(sink->messages.size(), 1u);
  EXPECT_EQ(sink->messages[0]->getMessageLength(), 0u);
  EXPECT_FALSE(sink->messages[0]->getBuffer());
}

Bytes Header(unsigned csid, unsigned length) {
  return {static_cast<std::uint8_t>(csid), 0, 0, 1, static_cast<std::uint8_t>(length >> 16),
          static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length), 9, 1, 0, 0, 0};
}

std::uint32_t ThrownCode(const std::function<void()>& action) {
  try {
    action();
  } catch (const Exception& e) {
    return e.code();
  }
  return 0;
}

TEST_F(ChunkStreamTest, LongestMessageIsAcceptedOneByteMoreIsRefused) {
  auto sheet = createPropertySheet();
  setPropertyValue(sheet, EPropertyId::kPropertyId_ChunkSize, 0x7FFFFFFFu);
  reader->NotifyEvent(EEventId::kEventId_ChangeInChunkSize, "", sheet);
  Bytes wire = Header(3, 10485760);
  wire.resize(wire.size() + 10485760, 0x5A);
  Feed(wire);
  ASSERT_EQ(sink->messages.size(), 1u);
  EXPECT_EQ(sink->messages[0]->getMessageLength(), 10485760u);
  EXPECT_EQ(ThrownCode([&] { Feed(Header(4, 10485761)); }), kProtocolError_MessageTooLong);
}

TEST_F(ChunkStreamTest, UnfinishedHugeMessagesCannotPileUp) {
  // Six unfinished 10 MB messages fit; the seventh passes the bound and is refused.
  auto firstChunk = [](unsigned csid) {
    Bytes chunk = Header(csid, 10485760);
    chunk.resize(chunk.size() + 128, 0);
    return chunk;
  };
  for (unsigned csid = 3; csid < 9; ++csid) Feed(firstChunk(csid));
  EXPECT_EQ(ThrownCode([&] { Feed(firstChunk(9)); }), kProtocolError_PendingBytes);
}

TEST_F(ChunkStreamTest, AbortDropsThePartlyReceivedMessage) {
  Bytes wire = Header(3, 300);
  wire.resize(wire.size() + 128, 1);
  Feed(wire);
  auto sheet = createPropertySheet();
  setPropertyValue(sheet, EPropertyId::kPropertyId_ChunkStreamId, 3u);
  reader->NotifyEvent(EEventId::kEventId_DiscardStream, "", sheet);
  Bytes fresh = Header(3, 4);
  fresh.insert(fresh.end(), {7, 7, 7, 7});
  Feed(fresh);
  ASSERT_EQ(sink->messages.size(), 1u);
  EXPECT_EQ(ToBytes(sink->messages[0]->getBuffer()), (Bytes{7, 7, 7, 7}));
}

TEST_F(ChunkStreamTest, LaterHeaderCannotEnlargeAMessageInProgress) {
  Bytes wire = Header(3, 200);
  wire.resize(wire.size() + 128, 1);
  // A type 0 header in the middle of the message announces far more; the reader keeps to the
  // length the message started with.
  const Bytes bigger = Header(3, 100000);
  wire.insert(wire.end(), bigger.begin(), bigger.end());
  wire.resize(wire.size() + 72, 2);
  Feed(wire);
  ASSERT_EQ(sink->messages.size(), 1u);
  EXPECT_EQ(sink->messages[0]->getBuffer()->Size(), 200u);
}

TEST_F(ChunkStreamTest, RandomMessagesSurviveAnySplitOfTheWire) {
  std::mt19937 random(20261227);
  struct Sent {
    EMessageType type;
    unsigned stream, timestamp;
    Bytes payload;
  };
  std::vector<Sent> sent;
  unsigned timestamps[4] = {0, 0, 0, 0};
  const EMessageType types[] = {kVideo, kAudio, EMessageType::kMessageType_DataAmf0,
                                EMessageType::kMessageType_CommandAmf0};
  const EMessagePriority priorities[] = {EMessagePriority::kMessagePriority_Low, kNormal,
                                         EMessagePriority::kMessagePriority_High};
  for (int i = 0; i < 300; ++i) {
    const unsigned stream = random() % 4;
    const unsigned jump = random() % 20 == 0 ? 0x1000000u : random() % 100;
    timestamps[stream] += jump;
    const std::size_t size = random() % 6 == 0 ? random() % 70000 : random() % 400;
    const EMessageType type = types[random() % 4];
    Bytes payload = Pattern(size, static_cast<std::uint8_t>(i));
    sent.push_back({type, stream, timestamps[stream], payload});
    scheduler->EnqueueMessage(Message(type, stream, timestamps[stream], payload), static_cast<int>(stream),
                              priorities[random() % 3]);
    if (i == 100) {
      scheduler->EnqueueMessage(Message(EMessageType::kMessageType_SetChunkSize, 0, 0, {0, 0, 0x05, 0x11}), 0,
                                EMessagePriority::kMessagePriority_Highest);
    }
  }
  Bytes wire;
  while (auto chunk = writer->FetchBytes()) {
    const Bytes b = ToBytes(chunk);
    wire.insert(wire.end(), b.begin(), b.end());
  }
  // The reader applies a received Set Chunk Size as the interpreter would.
  class ChunkSizeSink : public IMessageSink, public std::enable_shared_from_this<ChunkSizeSink> {
   public:
    void PushMessage(std::unique_ptr<IMessage> message) override {
      auto* rtmp = dynamic_cast<IRtmpMessage*>(message.get());
      if (rtmp->getMessageType() == EMessageType::kMessageType_SetChunkSize) {
        auto sheet = createPropertySheet();
        setPropertyValue(sheet, EPropertyId::kPropertyId_ChunkSize, rtmp->getChunkSize());
        reader->NotifyEvent(EEventId::kEventId_ChangeInChunkSize, "", sheet);
        return;
      }
      messages.emplace_back(dynamic_cast<IRtmpMessage*>(message.release()));
    }
    RtmpChunkifier* reader = nullptr;
    std::vector<std::unique_ptr<IRtmpMessage>> messages;
  };
  // The reader parses each block of a pushed buffer in place: the wire is fed as one block
  // per push, as several blocks per push (chunks cross block boundaries), and as views that
  // start inside their source's blocks.
  enum class Form { kOneBlock, kSeveralBlocks, kViewInsideBlocks };
  for (const Form form : {Form::kOneBlock, Form::kSeveralBlocks, Form::kViewInsideBlocks}) {
    SCOPED_TRACE(static_cast<int>(form));
    auto reading = RtmpChunkifier::Create();
    auto collecting = std::make_shared<ChunkSizeSink>();
    collecting->reader = reading.get();
    reading->SetMessageSink(collecting.get());
    auto blocksOf = [&](std::size_t from, std::size_t to) {
      auto buffer = IByteBuffer::Create();
      for (std::size_t at = from; at < to;) {
        const std::size_t piece = std::min<std::size_t>(to - at, 1 + random() % 700);
        buffer->Append(Buffer(Bytes(wire.begin() + at, wire.begin() + at + piece)));
        at += piece;
      }
      return buffer;
    };
    for (std::size_t at = 0; at < wire.size();) {
      const std::size_t piece = std::min<std::size_t>(wire.size() - at, 1 + random() % 3000);
      switch (form) {
        case Form::kOneBlock:
          reading->PushBytes(Buffer(Bytes(wire.begin() + at, wire.begin() + at + piece)));
          break;
        case Form::kSeveralBlocks:
          reading->PushBytes(blocksOf(at, at + piece));
          break;
        case Form::kViewInsideBlocks: {
          constexpr std::size_t kAround = 5;
          auto source = Buffer(Bytes(kAround, 0xEE));
          source->Append(blocksOf(at, at + piece));
          source->Append(Buffer(Bytes(kAround, 0xEE)));
          reading->PushBytes(source->CreateView(kAround, static_cast<unsigned>(piece)));
          break;
        }
      }
      at += piece;
    }
    ASSERT_EQ(collecting->messages.size(), sent.size());
    // Per stream the order is kept; compare stream by stream.
    for (unsigned stream = 0; stream < 4; ++stream) {
      std::vector<const Sent*> expected;
      for (const auto& s : sent)
        if (s.stream == stream) expected.push_back(&s);
      std::vector<const IRtmpMessage*> got;
      for (const auto& m : collecting->messages)
        if (m->GetStreamId() == stream) got.push_back(m.get());
      ASSERT_EQ(got.size(), expected.size());
      std::multiset<std::pair<unsigned, Bytes>> a, b;
      for (const auto* s : expected) a.insert({s->timestamp, s->payload});
      for (const auto* m : got) b.insert({m->getMessageTime(), ToBytes(m->getBuffer())});
      EXPECT_TRUE(a == b) << "stream " << stream;
    }
  }
}

}  // namespace
