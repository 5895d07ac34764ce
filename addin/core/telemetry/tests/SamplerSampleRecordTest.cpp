// The sampler's record as a reader decodes it: the integer or double forms of its numbers, tick
// times only when there are some, and a call stack of depth 0 as an empty vector.

#include <gtest/gtest.h>

#include <vector>

#include "core/telemetry/SamplerSampleRecord.h"
#include "core/telemetry/TlmReader.h"
#include "core/telemetry/TlmRefs.h"

namespace {

TEST(SamplerSampleRecord, WritesItsNumbersTickTimesAndCallStack) {
    std::vector<uint64_t> times(10000);
    for (size_t i = 0; i < times.size(); ++i) times[i] = 1000 * i + 7;
    const uint32_t stack[3] = {4, 2, 0xffffffffu};
    struct Case {
        uint64_t time;
        uint32_t numticks, tickTimeCount;
        bool withStack;
        uint32_t depth;
        TlmType timeType;
    };
    const Case cases[] = {
        {5, 0, 0, true, 2, kTlmInteger},                  // no ticks: ticktimes null
        {268435455, 12000, 10000, true, 3, kTlmInteger},  // more ticks than stored times
        {268435456, 3, 3, true, 0, kTlmDouble},           // depth 0: an empty vector
        {uint64_t{1} << 40, 1, 1, false, 0, kTlmDouble},  // no stack at all: null
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        SamplerSampleRecord record;
        record.time = c.time;
        record.numticks = c.numticks;
        record.ticktimes = c.tickTimeCount > 0 ? times.data() : nullptr;
        record.tickTimeCount = c.tickTimeCount;
        record.callstack = c.withStack ? stack : nullptr;
        record.depth = c.depth;
        TlmWriterRefs refs;
        TlmBytesWriter writer(&refs);
        writer.WriteObject(&record);
        TlmContext context;
        TlmMemoryReader reader(&context, reinterpret_cast<const uint8_t*>(writer.bytes.data()),
                               static_cast<uint32_t>(writer.bytes.size()));
        TlmValue v;
        ASSERT_TRUE(reader.ReadValue(v));
        context.readerRefs().ClearObjects();
        auto* o = dynamic_cast<TlmTypedObject*>(v.object());
        ASSERT_NE(o, nullptr);
        EXPECT_STREQ(o->GetTraits()->ClassName(), "Sampler_sample");
        ASSERT_EQ(o->Member("time")->type(), c.timeType);
        EXPECT_EQ(c.timeType == kTlmDouble ? o->Member("time")->doubleValue() : double(o->Member("time")->intValue()),
                  double(c.time));
        EXPECT_EQ(o->Member("numticks")->intValue(), int32_t(c.numticks));
        auto* ticks = dynamic_cast<TlmVectorDouble*>(o->Member("ticktimes")->object());
        if (c.tickTimeCount == 0) {
            EXPECT_EQ(o->Member("ticktimes")->type(), kTlmNull);
        } else {
            ASSERT_NE(ticks, nullptr);
            EXPECT_TRUE(ticks->fixed());
            ASSERT_EQ(ticks->length(), c.tickTimeCount);
            EXPECT_EQ(ticks->Get(c.tickTimeCount - 1), double(times[c.tickTimeCount - 1]));
        }
        auto* calls = dynamic_cast<TlmVectorUint*>(o->Member("callstack")->object());
        if (!c.withStack) {
            EXPECT_EQ(o->Member("callstack")->type(), kTlmNull);
        } else {
            ASSERT_NE(calls, nullptr);
            EXPECT_EQ(calls->elements(), std::vector<uint32_t>(stack, stack + c.depth));
        }
    }
}

}  // namespace
