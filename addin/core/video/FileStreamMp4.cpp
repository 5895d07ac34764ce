// The file reader's MP4 playback: the demuxer's samples in decode order, each made the message a
// server would send for it (AVC and AAC packets with their configurations, MP3 frames), and the
// file's onMetaData first. Seeks parse the movie again and start at the last video key frame at
// or before the target.
#include <algorithm>
#include <memory>
#include <vector>

#include "core/filestream/MediaDataSource.h"
#include "core/mp4/MP4DataMessageWriter.h"
#include "core/mp4/MP4Demuxer.h"
#include "core/video/FileStream.h"
#include "core/video/NetStream.h"
#include "core/video/TCMessage.h"
#include "vm/memory/SystemAlloc.h"

namespace {

constexpr uint8_t kAvcKeyFrame = 0x17;
constexpr uint8_t kAvcInterFrame = 0x27;
constexpr uint8_t kAvcConfig = 0;
constexpr uint8_t kAvcNalUnits = 1;
constexpr uint8_t kAvcEndOfSequence = 2;
// AAC and MP3 at 44 kHz, 16 bits, stereo: the decoders take rate and layout from the stream.
constexpr uint8_t kAacAudio = 0xAF;
constexpr uint8_t kAacConfig = 0;
constexpr uint8_t kAacRaw = 1;
constexpr uint8_t kMp3Audio = 0x2F;
// A message's length is 24 bits.
constexpr uint32_t kMaxMessageBytes = 0xFFFFFF;

int64_t LengthOf(MediaDataSource* source) {
    int64_t length = 0;
    return source->GetLength(length) ? length : 0;
}

}  // namespace

void FileStream::ReadMp4(MediaDataSource* source, const std::function<bool()>& load, const Deliver& deliver) {
    static const volatile uint8_t kNoAbort = 0;
    // The movie box, waiting for a download to bring it; false when it is invalid or never whole.
    auto parse = [&](MP4Demuxer& demuxer) {
        for (;;) {
            demuxer.Reset();
            const int64_t total = m_total.load();
            if (demuxer.Parse(source, &kNoAbort, total > 0 ? total : -1, -1)) return true;
            if (demuxer.invalid() || Interrupted() || !load()) return false;
        }
    };
    auto demuxer = std::make_unique<MP4Demuxer>();
    if (!parse(*demuxer)) {
        if (!Interrupted()) PostStatus("NetStream.Play.FileStructureInvalid", "error");
        m_readerDone = true;
        return;
    }
    const bool hasVideo = demuxer->hasAVCVideo();
    if (!hasVideo && demuxer->audioCodec() == MP4Demuxer::kAudioNone) {
        PostStatus("NetStream.Play.NoSupportedTrackFound", "error");
        m_readerDone = true;
        return;
    }
    PostStatus("NetStream.Play.Start", "status");
    std::vector<uint8_t> metaData;
    {
        MP4DataMessageWriter writer(demuxer.get());
        writer.Init();
        uint32_t length = 0;
        uint8_t* body = writer.BuildOnMetaData(&length);
        if (body != nullptr) {
            metaData.assign(body, body + length);
            zvm::systemFree(body);
        }
    }
    if (!metaData.empty()) deliver(TCMessage::kTypeData, 0, metaData.data(), uint32_t(metaData.size()));

    // A sample's bytes after a header of `headerSize`, waiting for a download to bring them.
    std::vector<uint8_t> message;
    auto readSample = [&](const MP4SampleInfo& info, size_t headerSize) {
        if (info.size > kMaxMessageBytes - headerSize) return false;
        const int64_t end = int64_t(info.offset) + info.size;
        while (LengthOf(source) < end) {
            if (Interrupted() || !load()) return false;
        }
        message.resize(headerSize + info.size);
        int64_t at = 0, got = 0;
        return source->Seek(int64_t(info.offset), kSeekFromStart, at) &&
               source->Read(message.data() + headerSize, info.size, got) && got == int64_t(info.size);
    };
    // Samples before this time are passed over after a seek; the configurations go stamped with it.
    int32_t startTime = 0;
    for (;;) {
        if (!WaitForRoom(load)) return;
        uint32_t target = 0;
        if (TakeSeek(&target)) {
            // The last video key frame at or before the target, from a pass over the sample table.
            auto scan = std::make_unique<MP4Demuxer>();
            int32_t key = hasVideo ? 0 : int32_t(std::min<uint32_t>(target, INT32_MAX));
            if (hasVideo && parse(*scan)) {
                MP4SampleInfo info;
                while (scan->NextSample(&info) && info.time <= int32_t(std::min<uint32_t>(target, INT32_MAX))) {
                    if (info.kind == kMP4AVCSample && (info.flags & kMP4SyncVisual) != 0) key = info.time;
                }
            }
            if (!parse(*demuxer)) continue;
            startTime = key;
            m_endReached = false;
            if (!metaData.empty())
                deliver(TCMessage::kTypeData, uint32_t(key), metaData.data(), uint32_t(metaData.size()));
            PostStatus("NetStream.Seek.Notify", "status");
        }
        MP4SampleInfo info;
        if (!demuxer->NextSample(&info)) {
            m_stream->receiveQueue.MarkEndOfStream();
            m_stream->feederEvent.Set();
            m_endReached = true;
            continue;
        }
        const bool config = info.kind == kMP4AVCConfig || info.kind == kMP4AACConfig;
        if (!config && info.time < startTime) continue;
        const uint32_t time = uint32_t(std::max(info.time, config ? startTime : info.time));
        uint8_t type = TCMessage::kTypeVideo;
        switch (info.kind) {
        case kMP4AVCConfig:
        case kMP4AVCSample: {
            if (!readSample(info, 5)) continue;
            const int32_t cts = info.kind == kMP4AVCSample ? info.compositionOffset : 0;
            const bool key = info.kind == kMP4AVCConfig || (info.flags & kMP4SyncVisual) != 0;
            message[0] = key ? kAvcKeyFrame : kAvcInterFrame;
            message[1] = info.kind == kMP4AVCConfig ? kAvcConfig : kAvcNalUnits;
            message[2] = uint8_t(cts >> 16);
            message[3] = uint8_t(cts >> 8);
            message[4] = uint8_t(cts);
            break;
        }
        case kMP4AVCEndOfSequence: message.assign({kAvcKeyFrame, kAvcEndOfSequence, 0, 0, 0}); break;
        case kMP4AACConfig:
        case kMP4AACFrame:
            if (!readSample(info, 2)) continue;
            type = TCMessage::kTypeAudio;
            message[0] = kAacAudio;
            message[1] = info.kind == kMP4AACConfig ? kAacConfig : kAacRaw;
            break;
        case kMP4MP3:
            if (!readSample(info, 1)) continue;
            type = TCMessage::kTypeAudio;
            message[0] = kMp3Audio;
            break;
        default: continue;
        }
        deliver(type, time, message.data(), uint32_t(message.size()));
    }
}
