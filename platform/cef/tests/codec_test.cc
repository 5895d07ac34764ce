// Process-message frames: what goes in comes out, and bytes that are not a frame are refused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>

#include "src/ipc_codec.h"
#include "src/socket_channel.h"

namespace cef_internal {
namespace {

CefRefPtr<CefListValue> SampleList() {
  CefRefPtr<CefListValue> list = CefListValue::Create();
  list->SetNull(0);
  list->SetBool(1, true);
  list->SetInt(2, std::numeric_limits<int>::min());
  list->SetDouble(3, -2.5e300);
  list->SetString(4, u"caf\u00e9 \U0001F600");
  const unsigned char bytes[] = {0, 1, 2, 255};
  list->SetBinary(5, CefBinaryValue::Create(bytes, sizeof bytes));
  CefRefPtr<CefListValue> inner = CefListValue::Create();
  inner->SetInt(0, 7);
  inner->SetList(1, CefListValue::Create());
  list->SetList(6, inner);
  list->SetBinary(7, CefBinaryValue::Create(nullptr, 0));
  list->SetString(8, CefString());
  return list;
}

DecodeResult Decode(const std::vector<uint8_t>& wire) {
  return DecodePayload(std::span<const uint8_t>(wire).subspan(4));
}

TEST(IpcCodec, ProcessMessageRoundTripKeepsEveryValueType) {
  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create("setBrowserAudioBuffer");
  CefRefPtr<CefListValue> sample = SampleList();
  for (std::size_t i = 0; i < sample->GetSize(); ++i) {
    // Rebuild the list inside the message through the public setters.
    switch (sample->GetType(i)) {
      case VTYPE_NULL: message->GetArgumentList()->SetNull(i); break;
      case VTYPE_BOOL: message->GetArgumentList()->SetBool(i, sample->GetBool(i)); break;
      case VTYPE_INT: message->GetArgumentList()->SetInt(i, sample->GetInt(i)); break;
      case VTYPE_DOUBLE: message->GetArgumentList()->SetDouble(i, sample->GetDouble(i)); break;
      case VTYPE_STRING: message->GetArgumentList()->SetString(i, sample->GetString(i)); break;
      case VTYPE_BINARY: message->GetArgumentList()->SetBinary(i, sample->GetBinary(i)); break;
      case VTYPE_LIST: message->GetArgumentList()->SetList(i, sample->GetList(i)); break;
      default: FAIL();
    }
  }
  const std::vector<uint8_t> wire = EncodeFrame(FrameFromMessage(42, message));
  DecodeResult r = Decode(wire);
  ASSERT_TRUE(r.frame) << r.error;
  EXPECT_EQ(r.frame->kind, FrameKind::kProcessMessage);
  EXPECT_EQ(r.frame->browser_id, 42);
  CefRefPtr<CefProcessMessage> back = MessageFromFrame(*r.frame);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->GetName(), CefString("setBrowserAudioBuffer"));
  EXPECT_TRUE(back->GetArgumentList()->IsEqual(sample));
  EXPECT_EQ(back->GetArgumentList()->GetString(4).ToString(), "caf\xc3\xa9 \xf0\x9f\x98\x80");
  EXPECT_EQ(back->GetArgumentList()->GetList(6)->GetInt(0), 7);
}

TEST(IpcCodec, DoublesKeepTheirBits) {
  for (double d : {0.0, -0.0, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::denorm_min(),
                   std::nan("")}) {
    IpcFrame f;
    f.text = u"m";
    f.arguments = CefListValue::Create();
    f.arguments->SetDouble(0, d);
    DecodeResult r = Decode(EncodeFrame(f));
    ASSERT_TRUE(r.frame);
    const double back = r.frame->arguments->GetDouble(0);
    EXPECT_EQ(std::memcmp(&back, &d, sizeof d), 0);
  }
}

std::vector<uint8_t> Payload(std::initializer_list<uint8_t> bytes) { return std::vector<uint8_t>(bytes); }

TEST(IpcCodec, ControlFramesCarryTheirTextAndTheirArgumentsWhereTheKindHasThem) {
  struct Case {
    FrameKind kind;
    bool arguments;
  };
  const Case cases[] = {{FrameKind::kBrowserCreated, false}, {FrameKind::kBrowserClosed, false},
                        {FrameKind::kDocumentLoaded, true},  {FrameKind::kExecuteScript, true},
                        {FrameKind::kConsoleMessage, true}};
  for (const Case& c : cases) {
    IpcFrame f;
    f.kind = c.kind;
    f.browser_id = -1;
    f.text = u"http://127.0.0.1:8080/index.html";
    f.arguments = CefListValue::Create();
    f.arguments->SetInt(0, 7);
    DecodeResult r = Decode(EncodeFrame(f));
    ASSERT_TRUE(r.frame) << r.error;
    EXPECT_EQ(r.frame->kind, c.kind);
    EXPECT_EQ(r.frame->browser_id, -1);
    EXPECT_EQ(r.frame->text, f.text);
    ASSERT_EQ(static_cast<bool>(r.frame->arguments), c.arguments);
    if (c.arguments) EXPECT_EQ(r.frame->arguments->GetInt(0), 7);
  }
  EXPECT_FALSE(DecodePayload(Payload({7, 0, 0, 0, 0, 0, 0, 0, 0})).frame);  // past the last kind
}

// kind 1, browser 1, name "a", then the argument list bytes.
std::vector<uint8_t> MessageWith(std::initializer_list<uint8_t> list_bytes) {
  std::vector<uint8_t> p = {1, 1, 0, 0, 0, 1, 0, 0, 0, 'a', 0};
  p.insert(p.end(), list_bytes);
  return p;
}

TEST(IpcCodec, RefusesBadPayloads) {
  struct Case {
    const char* what;
    std::vector<uint8_t> payload;
  };
  std::vector<uint8_t> deep;
  {
    deep = MessageWith({});
    for (int i = 0; i <= kMaxListDepth + 1; ++i) {
      for (uint8_t b : std::initializer_list<uint8_t>{1, 0, 0, 0, VTYPE_LIST}) deep.push_back(b);
    }
    for (int i = 0; i < 4; ++i) deep.push_back(0);
  }
  const Case cases[] = {
      {"empty", Payload({})},
      {"unknown kind", Payload({9, 0, 0, 0, 0, 0, 0, 0, 0})},
      {"kind 0", Payload({0, 0, 0, 0, 0, 0, 0, 0, 0})},
      {"truncated id", Payload({1, 0, 0})},
      {"name longer than the frame", Payload({1, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 'a', 0})},
      {"message without a name", Payload({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
      {"list count beyond the bytes", MessageWith({0xFF, 0xFF, 0xFF, 0xFF, static_cast<uint8_t>(VTYPE_NULL)})},
      {"missing list", MessageWith({})},
      {"unknown value type", MessageWith({1, 0, 0, 0, 99})},
      {"bool other than 0 or 1", MessageWith({1, 0, 0, 0, static_cast<uint8_t>(VTYPE_BOOL), 2})},
      {"truncated int", MessageWith({1, 0, 0, 0, static_cast<uint8_t>(VTYPE_INT), 1, 2})},
      {"truncated double", MessageWith({1, 0, 0, 0, static_cast<uint8_t>(VTYPE_DOUBLE), 1, 2, 3})},
      {"binary beyond the bytes", MessageWith({1, 0, 0, 0, static_cast<uint8_t>(VTYPE_BINARY), 9, 0, 0, 0, 1})},
      {"odd string bytes", MessageWith({1, 0, 0, 0, static_cast<uint8_t>(VTYPE_STRING), 1, 0, 0, 0, 'x'})},
      {"dictionary", MessageWith({1, 0, 0, 0, static_cast<uint8_t>(VTYPE_DICTIONARY), 0, 0, 0, 0})},
      {"bytes after the frame", MessageWith({0, 0, 0, 0, 0})},
      {"lists nested too deeply", deep},
  };
  for (const Case& c : cases) {
    DecodeResult r = DecodePayload(c.payload);
    EXPECT_FALSE(r.frame) << c.what;
    EXPECT_FALSE(r.error.empty()) << c.what;
  }
}

TEST(IpcCodec, SplitterCutsAStreamInAnyPieces) {
  std::vector<uint8_t> stream;
  for (int i = 0; i < 3; ++i) {
    IpcFrame f;
    f.text = i == 1 ? u"second" : u"m";
    f.arguments = SampleList();
    const auto bytes = EncodeFrame(f);
    stream.insert(stream.end(), bytes.begin(), bytes.end());
  }
  for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{7}, stream.size()}) {
    FrameSplitter splitter;
    std::vector<std::vector<uint8_t>> payloads;
    for (std::size_t pos = 0; pos < stream.size(); pos += piece) {
      splitter.Append(std::span<const uint8_t>(stream).subspan(pos, std::min(piece, stream.size() - pos)));
      while (auto p = splitter.Next()) payloads.push_back(*p);
    }
    ASSERT_EQ(payloads.size(), 3u) << piece;
    DecodeResult second = DecodePayload(payloads[1]);
    ASSERT_TRUE(second.frame);
    EXPECT_EQ(second.frame->text, u"second");
  }
}

TEST(IpcCodec, SplitterRefusesAnOversizeLength) {
  FrameSplitter splitter;
  const uint32_t too_big = kMaxFramePayload + 1;
  uint8_t prefix[4];
  for (int i = 0; i < 4; ++i) prefix[i] = static_cast<uint8_t>(too_big >> (8 * i));
  splitter.Append(prefix);
  EXPECT_FALSE(splitter.Next());
  EXPECT_TRUE(splitter.failed());
}

TEST(ListValue, SetListCopiesSoAListCannotHoldItself) {
  CefRefPtr<CefListValue> list = CefListValue::Create();
  list->SetInt(0, 1);
  ASSERT_TRUE(list->SetList(1, list));
  list->SetInt(0, 2);
  EXPECT_EQ(list->GetList(1)->GetInt(0), 1);
  EXPECT_EQ(list->GetList(1)->GetSize(), 1u);
}

TEST(ListValue, WrongTypesAndMissingIndicesGiveDefaults) {
  CefRefPtr<CefListValue> list = CefListValue::Create();
  list->SetString(0, "5");
  list->SetInt(1, 3);
  EXPECT_EQ(list->GetInt(0), 0);
  EXPECT_FALSE(list->GetBool(1));
  EXPECT_EQ(list->GetDouble(1), 3.0);
  EXPECT_EQ(list->GetType(7), VTYPE_INVALID);
  EXPECT_FALSE(list->GetBinary(7));
  EXPECT_FALSE(list->GetList(0));
  EXPECT_TRUE(list->GetString(9).empty());
}

TEST(BinaryValue, GetDataStaysInsideTheValue) {
  const unsigned char bytes[] = {1, 2, 3, 4, 5};
  CefRefPtr<CefBinaryValue> b = CefBinaryValue::Create(bytes, sizeof bytes);
  unsigned char out[8] = {};
  EXPECT_EQ(b->GetData(out, sizeof out, 3), 2u);
  EXPECT_EQ(out[0], 4);
  EXPECT_EQ(b->GetData(out, sizeof out, 5), 0u);
  EXPECT_EQ(b->GetData(out, 2, 0), 2u);
  EXPECT_FALSE(CefBinaryValue::Create(nullptr, 3));
}

TEST(SocketChannel, CarriesFramesAndReportsTheEnd) {
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  std::mutex mu;
  std::vector<IpcFrame> got;
  std::atomic<int> closed{0};
  std::atomic<bool> bad{false};
  std::promise<void> end;
  std::future<void> ended = end.get_future();
  {
    SocketChannel a(sv[0], [](IpcFrame) {}, [](bool) {});
    SocketChannel b(
        sv[1],
        [&](IpcFrame f) {
          std::lock_guard lock(mu);
          got.push_back(std::move(f));
        },
        [&](bool bad_input) {
          bad = bad_input;
          ++closed;
          end.set_value();
        });
    b.Start();
    IpcFrame f;
    f.text = u"ping";
    f.arguments = SampleList();
    ASSERT_TRUE(a.Send(f));
    ASSERT_TRUE(a.Send(f));
    a.Shutdown();
    // The peer's end is seen by the reading thread, before b's own shutdown.
    ASSERT_EQ(ended.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  }
  EXPECT_EQ(closed, 1);
  EXPECT_FALSE(bad);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_TRUE(got[1].arguments->IsEqual(SampleList()));
}

TEST(SocketChannel, GarbageFromThePeerEndsTheChannel) {
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  std::atomic<bool> bad{false};
  std::atomic<int> frames{0};
  {
    std::promise<void> end;
    std::future<void> ended = end.get_future();
    SocketChannel b(sv[1], [&](IpcFrame) { ++frames; }, [&](bool bad_input) {
      bad = bad_input;
      end.set_value();
    });
    b.Start();
    const uint8_t junk[] = {5, 0, 0, 0, 9, 9, 9, 9, 9};  // a frame of an unknown kind
    ASSERT_EQ(::send(sv[0], junk, sizeof junk, 0), static_cast<ssize_t>(sizeof junk));
    // The channel ends on the garbage itself, while the peer is still there.
    ASSERT_EQ(ended.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  }
  ::close(sv[0]);
  EXPECT_TRUE(bad);
  EXPECT_EQ(frames, 0);
}

TEST(SocketChannel, APeerThatStopsReadingFailsTheSendInsteadOfBlockingIt) {
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  SocketChannel a(sv[0], [](IpcFrame) {}, [](bool) {}, 100);
  IpcFrame f;
  f.text = u"big";
  f.arguments = CefListValue::Create();
  std::vector<unsigned char> block(1 << 20, 0x5A);
  f.arguments->SetBinary(0, CefBinaryValue::Create(block.data(), block.size()));
  const auto start = std::chrono::steady_clock::now();
  bool failed = false;
  for (int i = 0; i < 64 && !failed; ++i) failed = !a.Send(f);  // nobody reads sv[1]
  EXPECT_TRUE(failed);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_FALSE(a.Send(f));
  ::close(sv[1]);
}

}  // namespace
}  // namespace cef_internal
