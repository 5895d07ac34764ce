#include "core/mp3decoder/Mp3Decoder.h"

#include <mpg123.h>

#include <mutex>

namespace {

constexpr int kVersion25 = 0, kVersionReserved = 1, kVersion2 = 2, kVersion1 = 3;
constexpr int kLayer2 = 2, kLayer1 = 3;
constexpr int kMonoMode = 3;
constexpr int kFreeBitrate = 0, kBadBitrate = 15, kBadRate = 3;

// kbit/s by [MPEG-1 or not][layer I, II, III][index].
constexpr int kBitrates[2][3][15] = {{{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
                                      {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
                                      {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
                                     {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
                                      {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
                                      {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
constexpr int kRates[3] = {44100, 48000, 32000};

struct Decoder {
    mpg123_handle* handle;
};

void initLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
}

mpg123_handle* openHandle() {
    initLibrary();
    mpg123_handle* h = mpg123_new(nullptr, nullptr);
    if (!h) return nullptr;
    mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    // Every frame is decoded as it stands, the info frame too (as silence), so that frames counted
    // by their headers and decoded samples stay in step.
    mpg123_param(h, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
    mpg123_param(h, MPG123_ADD_FLAGS, MPG123_IGNORE_INFOFRAME, 0);
    mpg123_format_none(h);
    const long* rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    for (size_t i = 0; i < count; ++i) mpg123_format(h, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    if (mpg123_open_feed(h) != MPG123_OK) {
        mpg123_delete(h);
        return nullptr;
    }
    return h;
}

Decoder* decoderOf(Mp3DecoderHolder* holder) { return holder ? static_cast<Decoder*>(holder->decoder) : nullptr; }

}  // namespace

int ParseMP3FrameHeader(const uint8_t* h, int* frameBits, int* samplesPerFrame, int* sampleRate, int* channels) {
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return 0;
    const int version = (h[1] >> 3) & 3, layer = (h[1] >> 1) & 3;
    const int bitrateIndex = h[2] >> 4, rateIndex = (h[2] >> 2) & 3, padding = (h[2] >> 1) & 1;
    if (version == kVersionReserved || layer == 0 || bitrateIndex == kFreeBitrate || bitrateIndex == kBadBitrate ||
        rateIndex == kBadRate)
        return 0;
    const bool mpeg1 = version == kVersion1;
    int rate = kRates[rateIndex];
    if (version == kVersion2) rate /= 2;
    if (version == kVersion25) rate /= 4;
    const int layerRow = 3 - layer;  // I, II, III
    const int bitrate = kBitrates[mpeg1 ? 0 : 1][layerRow][bitrateIndex] * 1000;
    int bytes, samples;
    if (layer == kLayer1) {
        samples = 384;
        bytes = (12 * bitrate / rate + padding) * 4;
    } else if (layer == kLayer2 || mpeg1) {
        samples = 1152;
        bytes = 144 * bitrate / rate + padding;
    } else {
        samples = 576;
        bytes = 72 * bitrate / rate + padding;
    }
    *frameBits = bytes * 8;
    *samplesPerFrame = samples;
    *sampleRate = rate;
    *channels = (h[3] >> 6) == kMonoMode ? 1 : 2;
    return 1;
}

void Mp3DecoderCreate(Mp3DecoderHolder* holder) {
    mpg123_handle* h = openHandle();
    holder->decoder = h ? new Decoder{h} : nullptr;
    holder->status = 0;
}

void Mp3DecoderDestroy(Mp3DecoderHolder* holder) {
    if (Decoder* d = decoderOf(holder)) {
        mpg123_delete(d->handle);
        delete d;
    }
    if (holder) holder->decoder = nullptr;
}

void Mp3DecoderReset(Mp3DecoderHolder* holder) {
    Decoder* d = decoderOf(holder);
    if (!d) return;
    mpg123_close(d->handle);
    mpg123_open_feed(d->handle);
}

int Mp3DecoderFeed(Mp3DecoderHolder* holder, const uint8_t* bytes, int count) {
    Decoder* d = decoderOf(holder);
    if (!d) return -1;
    if (count <= 0 || mpg123_feed(d->handle, bytes, static_cast<size_t>(count)) != MPG123_OK) return 0;
    return count;
}

int Mp3DecoderDecode(Mp3DecoderHolder* holder, uint8_t* out, int capacity, int* produced, int* sampleRate,
                     int* channels) {
    *produced = 0;
    Decoder* d = decoderOf(holder);
    if (!d) return kMp3Fatal;
    size_t done = 0;
    int result = mpg123_read(d->handle, out, static_cast<size_t>(capacity > 0 ? capacity : 0), &done);
    if (result == MPG123_NEW_FORMAT) {
        long rate = 0;
        int ch = 0, encoding = 0;
        if (mpg123_getformat(d->handle, &rate, &ch, &encoding) == MPG123_OK) {
            *sampleRate = static_cast<int>(rate);
            *channels = ch;
        }
        result = done > 0 ? MPG123_OK : mpg123_read(d->handle, out, static_cast<size_t>(capacity), &done);
    }
    *produced = static_cast<int>(done);
    switch (result) {
    case MPG123_OK: return kMp3Decoded;
    case MPG123_NEED_MORE: return done > 0 ? kMp3Decoded : kMp3NeedMore;
    case MPG123_DONE: return kMp3EndOfData;
    default: holder->status = kMp3Fatal; return kMp3Fatal;
    }
}
