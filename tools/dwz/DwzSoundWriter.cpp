// The sound tags of the movie writer.
#include "core/splay/DwzTags.h"
#include "dwz/DwzWriter.h"

namespace {
bool IsMp3(uint8_t format) { return (format >> kSoundFormatCodecShift) == kSoundFormatMP3; }
}  // namespace

void DwzWriter::DefineSound(uint16_t id, uint8_t format, uint32_t sampleCount, const std::vector<uint8_t>& data,
                            int16_t mp3Skip) {
    DwzBitWriter b;
    b.PutU16(id);
    b.PutU8(format);
    b.PutU32(sampleCount);
    if (IsMp3(format)) b.PutU16(static_cast<uint16_t>(mp3Skip));
    b.PutBytes(data);
    Tag(kTagDefineSound, b.Take());
}

namespace {

// A sound-info record: its flags, then the fields they announce.
void PutSoundInfo(DwzBitWriter* b, const DwzSoundInfo& info) {
    uint8_t flags = 0;
    if (info.syncStop) flags |= kSoundInfoSyncStop;
    if (info.syncNoMultiple) flags |= kSoundInfoSyncNoMultiple;
    if (info.inPoint) flags |= kSoundInfoHasInPoint;
    if (info.outPoint) flags |= kSoundInfoHasOutPoint;
    if (info.loops) flags |= kSoundInfoHasLoops;
    if (!info.envelope.empty()) flags |= kSoundInfoHasEnvelope;
    b->PutU8(flags);
    if (info.inPoint) b->PutU32(*info.inPoint);
    if (info.outPoint) b->PutU32(*info.outPoint);
    if (info.loops) b->PutU16(*info.loops);
    if (!info.envelope.empty()) {
        b->PutU8(static_cast<uint8_t>(info.envelope.size()));
        for (const DwzSoundInfo::Point& p : info.envelope) {
            b->PutU32(p.position);
            b->PutU16(p.left);
            b->PutU16(p.right);
        }
    }
}

}  // namespace

void DwzWriter::StartSound(uint16_t id, const DwzSoundInfo& info) {
    DwzBitWriter b;
    b.PutU16(id);
    PutSoundInfo(&b, info);
    Tag(kTagStartSound, b.Take());
}

void DwzWriter::DefineButtonSound(uint16_t buttonId, const std::array<DwzButtonSound, 4>& sounds) {
    DwzBitWriter b;
    b.PutU16(buttonId);
    for (const DwzButtonSound& sound : sounds) {
        b.PutU16(sound.id);
        if (sound.id != 0) PutSoundInfo(&b, sound.info);
    }
    Tag(kTagDefineButtonSound, b.Take());
}

void DwzWriter::ExportAssets(const std::vector<std::pair<uint16_t, std::string>>& names) {
    DwzBitWriter b;
    b.PutU16(static_cast<uint16_t>(names.size()));
    for (const auto& [id, name] : names) {
        b.PutU16(id);
        b.PutString(name);
    }
    Tag(kTagExportAssets, b.Take());
}

void DwzWriter::SoundStreamHead2(uint8_t format, uint16_t samplesPerBlock, int16_t mp3Latency) {
    DwzBitWriter b;
    b.PutU8(format & 0x0F);  // the playback format: the stream's rate, size and channels
    b.PutU8(format);
    b.PutU16(samplesPerBlock);
    if (IsMp3(format)) b.PutU16(static_cast<uint16_t>(mp3Latency));
    Tag(kTagSoundStreamHead2, b.Take());
}

void DwzWriter::SoundStreamBlock(const std::vector<uint8_t>& data) { Tag(kTagSoundStreamBlock, data); }

void DwzWriter::SoundStreamBlockMp3(uint16_t samples, int16_t seek, const std::vector<uint8_t>& frames) {
    DwzBitWriter b;
    b.PutU16(samples);
    b.PutU16(static_cast<uint16_t>(seek));
    b.PutBytes(frames);
    Tag(kTagSoundStreamBlock, b.Take());
}
