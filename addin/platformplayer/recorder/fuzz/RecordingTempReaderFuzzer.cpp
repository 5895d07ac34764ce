// The intermediate recording file's reader over arbitrary bytes: every record the reader hands out
// lies inside the file, and no length makes it allocate beyond the file's size.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platformplayer/recorder/H264AnnexBSplitter.h"
#include "platformplayer/recorder/H264RecordingClient.h"
#include "platformplayer/recorder/RecordingTempFile.h"

namespace {

// Checks every sample the splitter makes: its length prefixes cover it exactly.
class CheckingClient : public H264RecordingClient {
public:
    bool WriteVideoConfig(const uint8_t* bytes, int32_t length) override {
        if (length < 11 || bytes[0] != 1) abort();
        return true;
    }
    bool WriteVideoSample(const uint8_t* bytes, int32_t length, bool, int64_t) override {
        int64_t at = 0;
        while (at + 4 <= length) {
            const int64_t n =
                int64_t(bytes[at]) << 24 | int64_t(bytes[at + 1]) << 16 | int64_t(bytes[at + 2]) << 8 | bytes[at + 3];
            at += 4 + n;
        }
        if (at != length) abort();
        return true;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (file == nullptr) return 0;
    RecordingTempReader reader(file);
    RecordingTempHeader header;
    int64_t fileSize = 0;
    if (reader.ReadHeader(&header, &fileSize)) {
        RecordingTempRecord record;
        const std::vector<uint8_t>* payload = nullptr;
        CheckingClient client;
        while (reader.Next(&record, &payload) == RecordingTempReader::kRecord) {
            if (reader.position() > fileSize || int64_t(payload->size()) != record.length) abort();
            if (record.kind == kTempVideoSample) SplitAnnexBOutput(payload->data(), payload->size(), 0, &client);
        }
    }
    fclose(file);
    // The splitter alone, on the raw input.
    CheckingClient client;
    SplitAnnexBOutput(data, size, 0, &client);
    return 0;
}
