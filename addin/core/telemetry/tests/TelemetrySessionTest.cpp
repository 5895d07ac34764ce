// The session over a scripted transport and a stepped clock: the first records, spans and
// stamps, the built-in commands and their errors, the message loop over split, large and broken
// input, the flush schedule and the output buffer's lengths.

#include <gtest/gtest.h>

#include <thread>

#include "TelemetryTestPeer.h"
#include "vm/memory/GCHeap.h"

namespace {

struct SessionFixture : ::testing::Test {
    ScriptedTransport transport;
    SteppedClock clock;
    TelemetrySession session{&transport, &clock};
    PeerDecoder peer;
    PeerEncoder encoder;

    void SetUp() override {
        session.Start();
        ASSERT_TRUE(session.active());
    }
    // Everything the session sent since the last call.
    std::vector<PeerRecord> Sent() {
        session.Flush();
        std::string bytes = transport.sent;
        transport.sent.clear();
        return peer.Decode(bytes);
    }
    void Receive(const std::string& bytes) {
        transport.listener()->OnDataReceived(reinterpret_cast<const uint8_t*>(bytes.data()),
                                             static_cast<uint32_t>(bytes.size()));
    }
    // The responses among what was sent.
    std::vector<PeerRecord> Responses() {
        std::vector<PeerRecord> out;
        for (PeerRecord& r : Sent()) {
            if (r.className == ".response") out.push_back(std::move(r));
        }
        return out;
    }
};

TEST_F(SessionFixture, StartWritesTheThreeFirstRecordsOfTheConnection) {
    session.Flush();
    const std::string version = std::string("\x0A\x23\x0D.value\x09name\x0Bvalue\x06\x19.tlm.version\x06\x07"
                                            "3,2",
                                            39);
    ASSERT_GE(transport.sent.size(), version.size());
    EXPECT_EQ(transport.sent.substr(0, version.size()), version);
    std::vector<PeerRecord> records = peer.Decode(transport.sent);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1].name, ".tlm.meta");
    EXPECT_EQ(records[2].name, ".tlm.date");
    EXPECT_EQ(records[2].Member("value")->doubleValue(), static_cast<double>(clock.millis));
    EXPECT_EQ(transport.connects, 1);
}

TEST_F(SessionFixture, SpansUnderTheThresholdAreDroppedAndKeepTheStamp) {
    Sent();
    clock.micros += 100;
    session.WriteTime("first");
    clock.micros += 30;
    session.WriteTime("second");
    uint64_t start = session.GetTime();
    clock.micros += 4;
    session.WriteSpan("short", start, false, false);
    clock.micros += 0;
    session.WriteSpan("forced", start, true, false);
    clock.micros += 10;
    session.WriteSpan("long", start, false, false);
    std::vector<PeerRecord> records = Sent();
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].className, ".time");
    EXPECT_EQ(records[1].Member("delta")->intValue(), 30);
    EXPECT_EQ(records[2].name, "forced");
    EXPECT_EQ(records[2].Member("span")->intValue(), 4);
    EXPECT_EQ(records[2].Member("delta")->intValue(), 4);
    EXPECT_EQ(records[3].name, "long");
    EXPECT_EQ(records[3].Member("span")->intValue(), 14);
    EXPECT_EQ(records[3].Member("delta")->intValue(), 10);  // since the forced span, not the dropped one
}

TEST_F(SessionFixture, BuiltinCommandsAnswerTheirResultsAndErrors) {
    Sent();
    struct Case {
        const char* method;
        std::optional<TlmValue> param;
        std::optional<int32_t> id;
        // The expected answer: a result, or an error code; none for no answer at all.
        std::optional<TlmValue> result;
        int32_t errorCode;
        uint32_t spanThresholdAfter;
    };
    const Case cases[] = {
        {".metric.isEnabled", TlmValue::String(".any.name"), 1, TlmValue::Bool(true), 0, 5},
        {".bufferLength.get", std::nullopt, 2, TlmValue::Int(1024), 0, 5},
        {".bufferLength.set", TlmValue::Int(100), 3, TlmValue::Bool(true), 0, 5},
        {".bufferLength.get", std::nullopt, 4, TlmValue::Int(256), 0, 5},
        {".bufferLength.set", TlmValue::Int(5000000), 5, TlmValue::Bool(true), 0, 5},
        {".bufferLength.get", std::nullopt, 6, TlmValue::Int(1048576), 0, 5},
        {".spanThreshold.set", TlmValue::Double(7.5), 7, std::nullopt, kTelemetryInvalidParameters, 5},
        {".spanThreshold.set", TlmValue::Int(7), 8, TlmValue::Bool(true), 0, 7},
        {".spanThreshold.set", TlmValue::Int(-1), 9, TlmValue::Bool(true), 0, 536870911},
        {".spanThreshold.set", TlmValue::Int(0), std::nullopt, std::nullopt, 0, 0},
        {".metric.enable", TlmValue::Int(1), 10, std::nullopt, kTelemetryInvalidParameters, 0},
        {".no.such", std::nullopt, 11, std::nullopt, kTelemetryInvalidMethod, 0},
        {".no.such", std::nullopt, std::nullopt, std::nullopt, 0, 0},
    };
    for (const Case& c : cases) {
        std::string bytes =
            c.param ? encoder.Request(c.method, *c.param, c.id) : encoder.Request(c.method, nullptr, c.id);
        Receive(bytes);
        session.ProcessCommands();
        std::vector<PeerRecord> responses = Responses();
        SCOPED_TRACE(c.method);
        EXPECT_EQ(session.spanThreshold(), c.spanThresholdAfter);
        if (!c.id) {
            EXPECT_TRUE(responses.empty());
            continue;
        }
        ASSERT_EQ(responses.size(), 1u);
        EXPECT_EQ(responses[0].Member("id")->intValue(), *c.id);
        const TlmValue* error = responses[0].Member("error");
        if (c.result) {
            EXPECT_EQ(error->type(), kTlmNull);
            EXPECT_TRUE(responses[0].Member("result")->KeyEquals(*c.result));
        } else {
            EXPECT_EQ(responses[0].Member("result")->type(), kTlmNull);
            auto* e = dynamic_cast<TlmTypedObject*>(error->object());
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(e->Member("code")->intValue(), c.errorCode);
            EXPECT_EQ(e->Member("message")->stringValue(),
                      c.errorCode == kTelemetryInvalidMethod ? "Invalid method" : "Invalid parameters");
            EXPECT_EQ(e->Member("data")->type(), kTlmNull);
        }
    }
    // The span threshold of 0 writes every span.
    uint64_t now = session.GetTime();
    session.WriteSpan("zero", now, false, false);
    EXPECT_EQ(Sent().size(), 1u);
}

TEST_F(SessionFixture, ThePeersPatternsDecideWhichMetricsAreWritten) {
    Sent();
    Receive(encoder.Request(".metric.disable", TlmValue::String(".rend"), std::nullopt));
    Receive(encoder.Request(".metric.isEnabled", TlmValue::String(".rend.paintbits"), 1));
    session.ProcessCommands();
    std::vector<PeerRecord> responses = Responses();
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses[0].Member("result")->type(), kTlmFalse);
    session.WriteValue(".rend.paintbits", 1u);
    session.WriteValue(".player.enterframe", 2u);
    std::vector<PeerRecord> records = Sent();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].name, ".player.enterframe");
    // A built-in name stays with its handler.
    struct Declines : TelemetryCommandHandler {
        bool Handle(TelemetryRequest&) override { return false; }
    } declines;
    EXPECT_FALSE(session.RegisterCommandHandler(".metric.enable", &declines));
    EXPECT_TRUE(session.RegisterCommandHandler("custom", &declines));
    EXPECT_FALSE(session.RegisterCommandHandler("custom", &declines));
    Receive(encoder.Request(".metric.enable", TlmValue::String(".rend"), 2));
    session.ProcessCommands();
    responses = Responses();
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses[0].Member("result")->type(), kTlmTrue);
    EXPECT_TRUE(session.UnregisterCommandHandler("custom"));
}

TEST_F(SessionFixture, MessagesAreDispatchedOnceWhole) {
    Sent();
    std::string request = encoder.Request(".bufferLength.get", nullptr, 1);
    // Split over three reads.
    size_t third = request.size() / 3;
    Receive(request.substr(0, third));
    session.ProcessCommands();
    Receive(request.substr(third, third));
    session.ProcessCommands();
    EXPECT_TRUE(Responses().empty());
    Receive(request.substr(2 * third));
    session.ProcessCommands();
    EXPECT_EQ(Responses().size(), 1u);

    // A stray integer is skipped; cut at the end, it is decoded again once complete.
    Receive(std::string("\x04\x81", 2));
    session.ProcessCommands();
    Receive(std::string("\x00", 1) + encoder.Request(".bufferLength.get", nullptr, 2));
    session.ProcessCommands();
    std::vector<PeerRecord> responses = Responses();
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses[0].Member("id")->intValue(), 2);

    // A request of about 3000 bytes into the 1024-byte ring.
    std::string big(2900, 'x');
    Receive(encoder.Request(".metric.isEnabled", TlmValue::String(big), 3));
    session.ProcessCommands();
    EXPECT_EQ(session.inputBuffer()->capacity(), 4096u);
    EXPECT_EQ(Responses().size(), 1u);

    // After a byte that is no marker, nothing more is dispatched in this session.
    Receive(std::string("\x7f", 1) + encoder.Request(".bufferLength.get", nullptr, 4));
    session.ProcessCommands();
    EXPECT_TRUE(session.inputBuffer()->broken());
    EXPECT_TRUE(Responses().empty());
    // The output side goes on.
    session.WriteValue(".after", true);
    EXPECT_EQ(Sent().size(), 1u);
}

// A metric of two numbers is one value record whose value is a vector of both.
TEST_F(SessionFixture, ANumbersMetricIsOneDoubleVector) {
    Sent();
    const double numbers[] = {40, 25};
    session.WriteDoubleVectorValue(".as.framerate", numbers, 2);
    std::vector<PeerRecord> records = Sent();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].name, ".as.framerate");
    const TlmValue* value = records[0].Member("value");
    ASSERT_NE(value, nullptr);
    ASSERT_EQ(value->type(), kTlmVectorDouble);
    EXPECT_EQ(static_cast<const TlmVectorDouble*>(value->object())->elements(), (std::vector<double>{40, 25}));
}

TEST_F(SessionFixture, BytesGoOutOnceASecondOrAtOnceWithASmallBuffer) {
    Sent();
    session.WriteValue(".a", 1u);
    clock.millis += 999;
    session.Tick();
    EXPECT_TRUE(transport.sent.empty());
    transport.txTime = 42;
    clock.millis += 1;
    session.Tick();
    std::vector<PeerRecord> records = peer.Decode(transport.sent);
    transport.sent.clear();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].name, ".a");
    EXPECT_EQ(records[1].name, ".tlm.txtime");
    EXPECT_EQ(records[1].Member("value")->intValue(), 42);
    // Without transmission time there is no ".tlm.txtime".
    session.WriteValue(".b", 1u);
    clock.millis += 1000;
    session.Tick();
    records = peer.Decode(transport.sent);
    transport.sent.clear();
    ASSERT_EQ(records.size(), 1u);  // the command time took no time: no span either
    EXPECT_EQ(records[0].name, ".b");

    session.SetBufferLength(256);
    session.WriteValue(".c", 1u);
    session.Tick();
    EXPECT_FALSE(transport.sent.empty());
}

TEST(TelemetryOutputBuffer, LengthsAndDirectSends) {
    struct Sink : TelemetrySink {
        void SendBytes(const uint8_t*, uint32_t length) override { sends.push_back(length); }
        std::vector<uint32_t> sends;
    };
    TlmContext context;
    Sink sink;
    TelemetryOutputBuffer buffer(&context, &sink, 1024);
    buffer.SetLength(100);
    EXPECT_EQ(buffer.capacity(), 256u);
    buffer.SetLength(5000000);
    EXPECT_EQ(buffer.capacity(), 1048576u);
    buffer.SetLength(1024);

    std::string bytes(2000, 'x');
    auto write = [&](size_t n) {
        buffer.Write(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(n));
    };
    write(2000);
    EXPECT_EQ(sink.sends, (std::vector<uint32_t>{2000}));
    sink.sends.clear();
    write(10);
    write(2000);
    EXPECT_EQ(sink.sends, (std::vector<uint32_t>{10, 2000}));
    sink.sends.clear();
    // Shrinking sends what would not fit, keeps what does.
    write(300);
    buffer.SetLength(256);
    EXPECT_EQ(sink.sends, (std::vector<uint32_t>{300}));
    EXPECT_EQ(buffer.used(), 0u);
    buffer.SetLength(1024);
    write(200);
    buffer.SetLength(256);
    EXPECT_EQ(buffer.used(), 200u);
    EXPECT_EQ(sink.sends.size(), 1u);
}

TEST(TelemetrySession, ARefusedConnectionLeavesItInactiveAndDropsEverything) {
    ScriptedTransport transport;
    transport.acceptConnect = false;
    SteppedClock clock;
    TelemetrySession session(&transport, &clock);
    session.Start();
    EXPECT_FALSE(session.active());
    session.WriteValue(".x", 1u);
    session.Flush();
    session.Tick();
    EXPECT_TRUE(transport.sent.empty());
    EXPECT_EQ(session.GetBufferLength(), 0u);
    EXPECT_FALSE(session.IsMetricEnabled(".x", true));
}

// A writer that runs out of memory inside the heap while the session's mutex is held: the abort
// gives the hold back, so the player's other threads can still write.
TEST_F(SessionFixture, AnOutOfMemoryAbortWhileWritingGivesTheSessionBack) {
    zvm::GCHeapConfig config;
    config.initialSize = 0;
    zvm::GCHeap::init(config);
    zvm::GCHeap::instance()->config().heapLimit = 64;
    struct Exhausting : TlmObjectFace {
        TlmTraitsFace* GetTraits() override { return &TelemetryClasses::Value(); }
        void WriteSealedMembers(TelemetryAmfWriter&) override {
            zvm::GCHeap::instance()->partition(zvm::GCHeap::kKitMemory).alloc(100, zvm::HeapPartition::kExpand);
        }
        bool IsTransient() const override { return true; }
    } record;
    const bool completed = zvm::runInHeap([&] { session.WriteObjectMetric(".x.record", &record, false); });
    EXPECT_FALSE(completed);
    EXPECT_EQ(session.mutex().holdCount(), 0u);
    bool written = false;
    std::thread other([&] {
        session.WriteValue(".x.after", int32_t{1});
        written = true;
    });
    other.join();
    EXPECT_TRUE(written);
    zvm::GCHeap::destroy();
}

}  // namespace
