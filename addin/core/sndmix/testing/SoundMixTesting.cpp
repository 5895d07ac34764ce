#include "SoundMixTesting.h"

#include <cmath>
#include <cstring>

FakeSoundPlayer::~FakeSoundPlayer() { DeliverCompletions(); }

void FakeSoundPlayer::DeliverCompletions() {
    std::vector<CSoundChannel*> due;
    due.swap(completions);
    for (CSoundChannel* c : due) {
        c->SetScriptChannel(nullptr);
        c->Release();
    }
}

PcmSound::PcmSound(uint32_t format, std::vector<int16_t> samples) {
    const bool wide = (format & kSound16Bit) != 0;
    for (int16_t v : samples) {
        if (wide) {
            bytes.push_back(static_cast<uint8_t>(v & 0xFF));
            bytes.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
        } else {
            bytes.push_back(static_cast<uint8_t>(v));
        }
    }
    block.format = kSoundCodecPCMLittleEndian | (format & 0x0F);
    block.data = bytes.data();
    block.ownerData = bytes.data();
    block.length = static_cast<int32_t>(bytes.size());
    block.sampleCount = static_cast<int32_t>(bytes.size()) / SoundFrameBytes(block.format);
    block.complete = 1;
}

PcmSound PcmSound::Tone(double hz, double amplitude, int frames) {
    std::vector<int16_t> samples;
    for (int i = 0; i < frames; ++i) {
        const auto v = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * hz * i / 44100.0)));
        samples.push_back(v);
        samples.push_back(v);
    }
    return PcmSound(0x0F, std::move(samples));
}

MemoryDevice::~MemoryDevice() = default;

MemoryDevice* MemoryDevice::Create(PlatformCriticalSection* lock, uint32_t formatBits) {
    auto* device = new MemoryDevice(lock);
    device->formatBits = formatBits & 0x0F;
    device->Initialize();
    return device;
}

bool MemoryDevice::OpenDevice(uint32_t) {
    ++opens;
    if (failOpen) return false;
    queue.clear();
    open = true;
    FillBuffer(0, true);
    return true;
}

void MemoryDevice::CloseDevice(int) {
    open = false;
    queue.clear();
}

void MemoryDevice::GetDeviceFormat(uint32_t* format, int32_t* bufferCount, int32_t* bufferBytes) {
    *format = (*format & 0xFFF0) | formatBits;
    *bufferCount = 2;
    *bufferBytes = 4096;
}

std::vector<int16_t> MemoryDevice::Pull(int32_t latencyMs) {
    const std::vector<uint8_t> bytes = PullBytes(latencyMs);
    std::vector<int16_t> mixed(bytes.size() / 2);
    // A closed device gives no bytes, and an empty vector's data() may be null.
    if (!mixed.empty()) std::memcpy(mixed.data(), bytes.data(), mixed.size() * 2);
    return mixed;
}

std::vector<uint8_t> MemoryDevice::PullBytes(int32_t latencyMs) {
    SoundLockHold hold(this);
    if (queue.empty()) return {};
    DeviceBufferHeader* header = queue.front();
    queue.pop_front();
    // The played-out buffer: its content was what the device heard.
    const uint8_t silence = (formatBits & kSound16Bit) ? 0 : 128;
    lastSilent = true;
    for (int i = 0; i < header->length; ++i) lastSilent = lastSilent && header->data[i] == silence;
    SetBufferDue(header->index, latencyMs);
    FillBuffer(header->index, false);
    // What the next pull hears is what was just mixed.
    return std::vector<uint8_t>(header->data, header->data + header->length);
}

CSoundChannel* NewChannel(SoundMixPlayer* player, CompressedSoundData* block) {
    auto* channel = new CSoundChannel(player, TestSecurityContext());
    channel->AddRef();
    channel->block = block;
    return channel;
}

SecurityContext* TestSecurityContext() {
    static SecurityContext context;
    return &context;
}
