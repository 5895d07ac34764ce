// The peer's bytes through the session's message loop: the input ring, the reader with its
// reference tables, rollback of cut messages. The input is delivered in two pieces at a split
// taken from its first byte. Every decoded object, and every request's parameters, is written
// again and the bytes read back.
#include <cstddef>
#include <cstdint>

#include "core/telemetry/TelemetryAmfWriter.h"
#include "core/telemetry/TelemetryBuffers.h"
#include "core/telemetry/TelemetryRecords.h"
#include "core/telemetry/TlmReader.h"
#include "core/telemetry/TlmRefs.h"

namespace {

struct NoDrain : TelemetryDrain {
    void ProcessInput() override {}
};

// Writes what write puts on a fresh connection and reads it back whole.
template <typename Write>
void Reencode(Write write) {
    TlmContext context;
    TlmBytesWriter writer(&context.writerRefs());
    write(writer);
    TlmContext again;
    TlmMemoryReader reader(&again, reinterpret_cast<const uint8_t*>(writer.bytes.data()),
                           static_cast<uint32_t>(writer.bytes.size()));
    TlmValue value;
    if (!reader.ReadValue(value)) __builtin_trap();  // what we write, we read
    again.readerRefs().ClearObjects();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (1u << 20)) return 0;
    TlmContext context;
    context.registry().Register(TelemetryRequest::kClassName, 3, TelemetryRequest::Create);
    NoDrain drain;
    TelemetryInputBuffer input(&context, &drain, 64);
    size_t split = data[0] % size;
    const uint8_t* bytes = data + 1;
    size_t length = size - 1;
    if (split > length) split = length;
    for (int piece = 0; piece < 2; ++piece) {
        const uint8_t* start = piece == 0 ? bytes : bytes + split;
        size_t count = piece == 0 ? split : length - split;
        input.Append(start, static_cast<uint32_t>(count));
        for (int round = 0; round < 64 && !input.broken() && input.Available() > 0; ++round) {
            TlmObjectRecord* message = nullptr;
            if (!input.ReadNextMessage(message)) {
                if (input.Available() == input.capacity()) continue;  // it grew
                break;
            }
            if (auto* request = dynamic_cast<TelemetryRequest*>(message); request == nullptr) {
                Reencode([&](TelemetryAmfWriter& w) { w.WriteObject(message); });
            } else if (request->params != nullptr) {
                // The parameters as their buffer keeps them.
                Reencode([&](TelemetryAmfWriter& w) { w.WriteArray(request->params); });
            }
            message->Release();
        }
    }
    return 0;
}
