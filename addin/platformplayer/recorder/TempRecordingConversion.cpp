#include "platformplayer/recorder/TempRecordingConversion.h"

#include <unistd.h>

#include <cstdio>

#include "platform/PlayerTrace.h"
#include "platformplayer/recorder/Mp4RecordingExport.h"
#include "platformplayer/recorder/RecordingTempFile.h"

namespace {

// The channel argument the audio configuration is given.
constexpr int32_t kAudioChannelCode = 1;

}  // namespace

void ConvertTempRecording(const std::string& tempPath, const std::string& finalPath, ConversionProgress* progress) {
    FILE* file = std::fopen(tempPath.c_str(), "rb");
    if (file == nullptr) {
        progress->state = kConversionFailed;
        return;
    }
    RecordingTempReader reader(file);
    RecordingTempHeader header;
    int64_t size = 0;
    const bool haveHeader = reader.ReadHeader(&header, &size);
    progress->tempSize = size;
    progress->state = kConversionRunning;
    bool failed = !haveHeader;
    if (haveHeader) {
        Mp4RecordingExport out(finalPath, header.counts[kTempVideoSample - 1], header.counts[kTempAudioSample - 1]);
        out.SetDimensions(header.width, header.height);
        RecordingTempRecord record;
        const std::vector<uint8_t>* payload = nullptr;
        for (;;) {
            const RecordingTempReader::Result result = reader.Next(&record, &payload);
            progress->tempPosition = reader.position();
            if (result == RecordingTempReader::kEnd) break;
            if (result != RecordingTempReader::kRecord) {
                PlayerTrace("Recording: dropped a record of kind %d, length %d, at %lld of %lld bytes\n", record.kind,
                            record.length, static_cast<long long>(reader.position()), static_cast<long long>(size));
                failed = true;
                break;
            }
            const uint8_t* bytes = payload->data();
            const auto length = static_cast<int32_t>(payload->size());
            switch (record.kind) {
            case kTempVideoConfig: out.SetVideoConfig(bytes, length); break;
            case kTempVideoSample: out.AddVideoSample(bytes, length, record.keyFlag != 0, record.timestamp); break;
            case kTempAudioConfig: out.SetAudioConfig(bytes, length, kAudioChannelCode); break;
            case kTempAudioSample: out.AddAudioSample(bytes, length, record.timestamp); break;
            default: failed = true; break;
            }
        }
        out.Finish();
    }
    std::fclose(file);
    unlink(tempPath.c_str());
    progress->state = failed ? kConversionFailed : kConversionDone;
}
