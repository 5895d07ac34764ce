// Generated sound end to end: a script's "sampleData" listener feeds a channel of the process-wide
// mixer, whose null device renders on its own thread into a WAV file that libavformat reads back.
// Also the pump's checks of each event's output, through script.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "ScriptRunner.h"
#include "core/CorePlayer/CorePlayer.h"
#include "core/PlayerHost/CoreGlobals.h"
#include "core/Security/SecurityContextTable.h"
#include "core/player/PlayerSound.h"
#include "platform/osx/sound/MacSoundMix.h"
#include "platform/osx/sound/testing/NullDeviceGlobals.h"
#include "testpeers/nginxfolderserver.h"
#include "testpeers/peerstatus.h"
#include "testpeers/tempdirectory.h"
#include "zsc/codegen/ScriptCompiler.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/sound/PcmResampler.h"
#include "zvmglue/sound/SoundStream.h"

namespace {

// The mixer is the null device writing a WAV file.
using macsoundtesting::NullDeviceGlobals;

struct Wav {
    int rate = 0;
    int channels = 0;
    std::vector<int16_t> samples;
};

// What libavformat and libavcodec make of a file: a WAV's samples as written, an MP3 as ffmpeg's own
// decoder gives it (float output rounded to 16 bits).
Wav ReadAudio(const std::string& path) {
    Wav wav;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) != 0) return wav;
    if (avformat_find_stream_info(format, nullptr) >= 0 && format->nb_streams == 1) {
        AVCodecParameters* p = format->streams[0]->codecpar;
        const AVCodec* codec = avcodec_find_decoder(p->codec_id);
        AVCodecContext* context = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(context, p);
        if (avcodec_open2(context, codec, nullptr) == 0) {
            wav.rate = p->sample_rate;
            wav.channels = p->ch_layout.nb_channels;
            AVPacket* packet = av_packet_alloc();
            AVFrame* frame = av_frame_alloc();
            auto take = [&] {
                while (avcodec_receive_frame(context, frame) == 0) {
                    for (int i = 0; i < frame->nb_samples * wav.channels; ++i) {
                        const int channel = i % wav.channels;
                        const int at = i / wav.channels;
                        if (frame->format == AV_SAMPLE_FMT_S16) {
                            wav.samples.push_back(reinterpret_cast<const int16_t*>(frame->data[0])[i]);
                        } else if (frame->format == AV_SAMPLE_FMT_FLTP) {
                            const float v = reinterpret_cast<const float*>(frame->data[channel])[at];
                            wav.samples.push_back(static_cast<int16_t>(std::clamp(lrintf(v * 32768), -32768L, 32767L)));
                        }
                    }
                }
            };
            while (av_read_frame(format, packet) >= 0) {
                avcodec_send_packet(context, packet);
                av_packet_unref(packet);
                take();
            }
            avcodec_send_packet(context, nullptr);
            take();
            av_frame_free(&frame);
            av_packet_free(&packet);
        }
        avcodec_free_context(&context);
    }
    avformat_close_input(&format);
    return wav;
}

// Frames 0 .. kFrames-1 carry the ramp (n, -n) in three events: two full ones and a short last one,
// which ends the sound.
constexpr int kFrames = 4096 + 4096 + 1904;

const char* kRampScript = "import zorvel.media.Sound;\n"
                          "import zorvel.media.SoundChannel;\n"
                          "import zorvel.events.SampleDataEvent;\n"
                          "var frame: int = 0;\n"
                          "var events: int = 0;\n"
                          "var base: Number = -1;\n"
                          "function onSample(e: SampleDataEvent): void {\n"
                          "    var n: int = events < 2 ? 4096 : (events == 2 ? 1904 : 0);\n"
                          // The mix may read before the first event (the channel plays from play()
                          // on), and counts what it read: positions go on from the first one.
                          "    if (base < 0) base = e.position;\n"
                          "    if (e.position - base != frame) trace('position', e.position - base, frame);\n"
                          "    if (events == 1) trace('buffering', sound.isBuffering);\n"
                          "    events++;\n"
                          "    for (var i: int = 0; i < n; i++) { e.data.writeFloat(frame / 32768); "
                          "e.data.writeFloat(-frame / 32768); frame++; }\n"
                          "}\n"
                          "var sound: Sound = new Sound();\n"
                          "try { sound.play(); } catch (e: Error) { trace('no listener', e.errorID); }\n"
                          "sound.addEventListener('sampleData', onSample);\n"
                          "var channel: SoundChannel = sound.play();\n"
                          "trace(channel != null, sound.isBuffering, sound.length);\n"
                          "channel.addEventListener('soundComplete', function(e: Object): void {\n"
                          "    trace('complete', e.target == channel, channel.position > 0);\n"
                          "});\n";

TEST(Sound, GeneratedSamplesReachTheNullDeviceInOrderAtTheirRate) {
    const std::string wavPath =
        (std::filesystem::temp_directory_path() / ("sound_test_" + std::to_string(::getpid()) + ".wav")).string();
    // Off the stack: the render thread writes the globals' sound lock while the collector scans
    // this thread's stack.
    auto owned = std::make_unique<NullDeviceGlobals>(wavPath);
    NullDeviceGlobals& globals = *owned;
    ScriptRun run = RunScripts({kRampScript}, [&](PlayerZvmCore* core) {
        PlayerSound* sound = core->player()->GetPlayerSound();
        // The idle step's share runs the pump; everything arrives in the first pump's events.
        sound->DeliverSoundCompletions();
        MacSoundMix* device = globals.ExistingDevice();
        ASSERT_NE(device, nullptr);
        ASSERT_EQ(device->OpenOutput(), MacSoundMix::Output::Null);
        // Well past the sound's frames (4 bytes each), so its end is in the file.
        const uint64_t want = device->NullBytesRendered() + 4ull * kFrames + 8 * 4096;
        while (!device->WaitNullBytes(want, 1000)) {
        }
        // The mix has ended the channel; its completion reaches the script in the idle step.
        sound->DeliverSoundCompletions();
        globals.ShutDownMixer();
    });
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines,
              (std::vector<std::string>{"no listener 2068", "true true 0", "buffering false", "complete true true"}));

    Wav wav = ReadAudio(wavPath);
    std::filesystem::remove(wavPath);
    EXPECT_EQ(wav.rate, 44100);
    ASSERT_EQ(wav.channels, 2);
    // Silence until the sound starts, then every frame once and in order, then silence.
    size_t start = 0;
    while (start + 1 < wav.samples.size() && !(wav.samples[start] == 1 && wav.samples[start + 1] == -1)) start += 2;
    ASSERT_GE(start, 2u);
    ASSERT_LE(start + 2 * kFrames, wav.samples.size());
    for (size_t i = 0; i < start; ++i) ASSERT_EQ(wav.samples[i], 0) << i;
    for (int f = 1; f < kFrames; ++f) {
        ASSERT_EQ(wav.samples[start + 2 * (f - 1)], f) << f;
        ASSERT_EQ(wav.samples[start + 2 * (f - 1) + 1], -f) << f;
    }
    for (size_t i = start + 2 * (kFrames - 1); i < wav.samples.size(); ++i) ASSERT_EQ(wav.samples[i], 0) << i;
}

// The ramp again under a player-wide transform of half volume: every sample the device writes is
// half the ramp's (within the mix's rounding), so the mix applies the player's transform.
TEST(Sound, TheMixersGlobalTransformScalesWhatThePlayerPlays) {
    const std::string wavPath =
        (std::filesystem::temp_directory_path() / ("sound_global_" + std::to_string(::getpid()) + ".wav")).string();
    auto owned = std::make_unique<NullDeviceGlobals>(wavPath);
    NullDeviceGlobals& globals = *owned;
    const std::string script = std::string("import zorvel.media.SoundMixer;\n"
                                           "import zorvel.media.SoundTransform;\n"
                                           "SoundMixer.soundTransform = new SoundTransform(0.5);\n") +
                               kRampScript;
    ScriptRun run = RunScripts({script}, [&](PlayerZvmCore* core) {
        PlayerSound* sound = core->player()->GetPlayerSound();
        sound->DeliverSoundCompletions();
        MacSoundMix* device = globals.ExistingDevice();
        ASSERT_NE(device, nullptr);
        ASSERT_EQ(device->OpenOutput(), MacSoundMix::Output::Null);
        const uint64_t want = device->NullBytesRendered() + 4ull * kFrames + 8 * 4096;
        while (!device->WaitNullBytes(want, 1000)) {
        }
        sound->DeliverSoundCompletions();
        globals.ShutDownMixer();
    });
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    Wav wav = ReadAudio(wavPath);
    std::filesystem::remove(wavPath);
    ASSERT_EQ(wav.channels, 2);
    // The ramp's frames in order: each left sample half its frame number, each right its negative.
    size_t start = 0;
    while (start + 1 < wav.samples.size() && wav.samples[start] == 0) start += 2;
    ASSERT_LE(start + 2 * (kFrames - 8), wav.samples.size());
    const int first = wav.samples[start] * 2;  // the frame that first gives a non-zero half
    int worst = 0;
    for (int k = 0; k + first < kFrames; ++k) {
        const int frame = first + k;
        worst = std::max(worst, std::abs(wav.samples[start + 2 * k] * 2 - frame));
        worst = std::max(worst, std::abs(wav.samples[start + 2 * k + 1] * 2 + frame));
    }
    EXPECT_LE(worst, 2) << "twice each sample against its frame";
    EXPECT_LE(first, 3);
}

// Runs one more program in the engine (its globals see the earlier programs').
void RunMore(PlayerZvmCore* core, const std::string& source) {
    CompileResult result = compileSources({{"more.zs", source}});
    ASSERT_FALSE(result.abc.empty()) << result.errorText();
    core->RunActionBlock(result.abc.data(), static_cast<int32_t>(result.abc.size()));
}

// What each event's output does to the sound: the bytes a listener writes per event, the errors
// reported as uncaught, and the state after one pump.
TEST(Sound, ThePumpChecksEachEventsOutput) {
    struct Case {
        const char* write;
        int32_t uncaught;
        const char* after;
    };
    const Case cases[] = {
        // 4096 frames each time keep it requesting: at least the three events the ring holds (more as
        // the device drains it).
        {"for (var i: int = 0; i < 8192; i++) e.data.writeFloat(0.25);", 0, "events many buffering false"},
        // 1000 frames end it after them; nothing ends it at once, still buffering.
        {"for (var i: int = 0; i < 2000; i++) e.data.writeFloat(0.25);", 0, "events 1 buffering false"},
        {"", 0, "events 1 buffering true"},
        // 1.5 frames, and 8193 frames: RangeError 2004 ends the sound.
        {"e.data.writeFloat(1); e.data.writeFloat(1); e.data.writeFloat(1);", 1, "events 1 buffering true"},
        {"for (var i: int = 0; i < 16386; i++) e.data.writeFloat(0);", 1, "events 1 buffering true"},
        // A listener that stops the channel while the mixer services it.
        {"channel.stop();", 0, "events 1 buffering true"},
    };
    for (const Case& c : cases) {
        auto owned = std::make_unique<NullDeviceGlobals>("");
        NullDeviceGlobals& globals = *owned;
        std::string script = std::string("import zorvel.media.Sound;\n"
                                         "import zorvel.media.SoundChannel;\n"
                                         "import zorvel.events.SampleDataEvent;\n"
                                         "var events: int = 0;\n"
                                         "function onSample(e: SampleDataEvent): void { events++; ") +
                             c.write +
                             " }\n"
                             "var sound: Sound = new Sound();\n"
                             "sound.addEventListener('sampleData', onSample);\n"
                             "var channel: SoundChannel = sound.play();\n";
        ScriptRun run = RunScripts({script}, [&](PlayerZvmCore* core) {
            core->player()->GetPlayerSound()->DeliverSoundCompletions();
            // An ended source asks for nothing more.
            core->player()->GetPlayerSound()->DeliverSoundCompletions();
            RunMore(core, "trace('events', events >= 3 ? 'many' : events, 'buffering', sound.isBuffering);\n"
                          "channel.stop(); var p: Number = channel.position; channel.stop();\n"
                          "trace(channel.position == p, channel.leftPeak, channel.rightPeak);\n");
            globals.ShutDownMixer();
        });
        ASSERT_TRUE(run.booted) << c.write;
        EXPECT_EQ(run.uncaught, c.uncaught) << c.write;
        std::vector<std::string> expected;
        if (c.uncaught > 0) expected.push_back("RangeError: Error #2004");
        expected.push_back(c.after);
        expected.push_back("true 0 0");
        EXPECT_EQ(run.lines, expected) << c.write;
    }
}

// Each event's frames last a while: the pump asks the player for its next idle step before they
// are played out (1000 frames: 1000 / 44.1 ms after the event was asked for), the earliest such
// time being kept until the player's next wake-up uses it.
TEST(Sound, ThePumpAsksForTheNextIdleStepBeforeTheFramesRunOut) {
    auto owned = std::make_unique<NullDeviceGlobals>("");
    NullDeviceGlobals& globals = *owned;
    const std::string script = "import zorvel.media.Sound;\n"
                               "import zorvel.events.SampleDataEvent;\n"
                               "var sound: Sound = new Sound();\n"
                               "sound.addEventListener('sampleData', function(e: SampleDataEvent): void {\n"
                               "    for (var i: int = 0; i < 2000; i++) e.data.writeFloat(0.25); });\n"
                               "var channel = sound.play();\n";
    double before = 0;
    double after = 0;
    double asked = 0;
    double afterWakeUp = 0;
    ScriptRun run = RunScripts({script}, [&](PlayerZvmCore* core) {
        CorePlayer* player = core->player();
        player->NextWakeUp();  // nothing pending from the start
        before = player->GetTime();
        player->GetPlayerSound()->DeliverSoundCompletions();
        after = player->GetTime();
        asked = player->idleDeadline;
        player->NextWakeUp();
        afterWakeUp = player->idleDeadline;
        globals.ShutDownMixer();
    });
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    const double lasts = 1000 * 1000.0 / 44100;
    EXPECT_GE(asked, before + lasts - 1e-9);
    EXPECT_LE(asked, after + lasts + 1e-9);
    EXPECT_TRUE(std::isinf(afterWakeUp));
}

// SoundMixer.stopAll ends the player's channels, which the mixer then drops.
TEST(Sound, StopAllEndsThePlayersChannels) {
    auto owned = std::make_unique<NullDeviceGlobals>("");
    NullDeviceGlobals& globals = *owned;
    const char* script = "import zorvel.media.Sound;\n"
                         "import zorvel.media.SoundChannel;\n"
                         "import zorvel.events.SampleDataEvent;\n"
                         "function onSample(e: SampleDataEvent): void {\n"
                         "    for (var i: int = 0; i < 8192; i++) e.data.writeFloat(0.25);\n"
                         "}\n"
                         "var sound: Sound = new Sound();\n"
                         "sound.addEventListener('sampleData', onSample);\n"
                         "var channel: SoundChannel = sound.play();\n";
    bool playing = false, playingAfterStop = true;
    ScriptRun run = RunScripts({script}, [&](PlayerZvmCore* core) {
        PlayerSound* sound = core->player()->GetPlayerSound();
        sound->DeliverSoundCompletions();
        ASSERT_NE(globals.ExistingDevice(), nullptr);
        playing = globals.ExistingDevice()->HasPlayerSounds(sound);
        RunMore(core, "import zorvel.media.SoundMixer;\nSoundMixer.stopAll();\n");
        playingAfterStop = globals.ExistingDevice()->HasPlayerSounds(sound);
        globals.ShutDownMixer();
    });
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_TRUE(playing);
    EXPECT_FALSE(playingAfterStop);
}

// A playing channel that no script variable holds keeps playing through collections: the mixer's
// hold counts as a reference, so the zero-count reap does not free it (and stop it) whenever the
// table happens to fill. Once stopped, the channel is the collector's again.
TEST(Sound, APlayingChannelOutlivesTheScriptsLastReference) {
    auto owned = std::make_unique<NullDeviceGlobals>("");
    NullDeviceGlobals& globals = *owned;
    const char* script = "import zorvel.media.Sound;\n"
                         "import zorvel.events.SampleDataEvent;\n"
                         "var events: int = 0;\n"
                         "function onSample(e: SampleDataEvent): void {\n"
                         "    events++;\n"
                         "    for (var i: int = 0; i < 8192; i++) e.data.writeFloat(0.25);\n"
                         "}\n"
                         "function start(): void {\n"
                         "    var tone: Sound = new Sound();\n"
                         "    tone.addEventListener('sampleData', onSample);\n"
                         "    tone.play();\n"
                         "}\n"
                         "start();\n";
    bool playing = false, playingAfterCollections = false, playingAfterStop = true;
    int32_t uncaught = -1;
    ScriptRun run = RunScripts({script}, [&](PlayerZvmCore* core) {
        PlayerSound* sound = core->player()->GetPlayerSound();
        sound->DeliverSoundCompletions();
        ASSERT_NE(globals.ExistingDevice(), nullptr);
        playing = globals.ExistingDevice()->HasPlayerSounds(sound);
        for (int i = 0; i < 3; ++i) core->gc()->collect(false, true);
        sound->DeliverSoundCompletions();
        playingAfterCollections = globals.ExistingDevice()->HasPlayerSounds(sound);
        RunMore(core, "import zorvel.media.SoundMixer;\nSoundMixer.stopAll();\n");
        sound->DeliverSoundCompletions();
        for (int i = 0; i < 3; ++i) core->gc()->collect(false, true);
        playingAfterStop = globals.ExistingDevice()->HasPlayerSounds(sound);
        uncaught = core->uncaughtErrorCount();
        globals.ShutDownMixer();
    });
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(uncaught, 0);
    EXPECT_TRUE(playing);
    EXPECT_TRUE(playingAfterCollections);
    EXPECT_FALSE(playingAfterStop);
}

TEST(Sound, LoadPcmChecksItsArgumentsAndGivesTheConvertedLength) {
    ScriptRun run = RunScripts({
        "import zorvel.media.Sound;\n"
        "import zorvel.utils.ByteArray;\n"
        "var mono: ByteArray = new ByteArray();\n"
        "for (var i: int = 0; i < 44100; i++) mono.writeShort(i % 1000);\n"
        "mono.position = 0;\n"
        "var sound: Sound = new Sound();\n"
        "sound.loadPCMFromByteArray(mono, 44100, 'short', false, 22050);\n"
        "trace(sound.length, sound.bytesLoaded, sound.bytesTotal, mono.position);\n"
        "function check(label: String, f: Function): void {\n"
        "    try { f(); trace(label, 'ok'); } catch (e: Error) { trace(label, e.errorID); }\n"
        "}\n"
        "var s: Sound = new Sound();\n"
        "var few: ByteArray = new ByteArray(); few.writeInt(1); few.writeInt(2); few.position = 0;\n"
        "check('null', function(): void { s.loadPCMFromByteArray(null, 1); });\n"
        "check('format', function(): void { s.loadPCMFromByteArray(few, 1, 'double'); });\n"
        "check('nullformat', function(): void { s.loadPCMFromByteArray(few, 1, null); });\n"
        "check('zero', function(): void { s.loadPCMFromByteArray(few, 0); });\n"
        "check('rate', function(): void { s.loadPCMFromByteArray(few, 1, 'float', true, 1); });\n"
        "check('highrate', function(): void { s.loadPCMFromByteArray(few, 1, 'float', true, 96001); });\n"
        "check('short', function(): void { s.loadPCMFromByteArray(few, 3, 'short'); });\n"
        "check('eof', function(): void { s.loadPCMFromByteArray(few, 2, 'float', true); });\n"
        "check('fits', function(): void { s.loadPCMFromByteArray(few, 1, 'float', true); });\n"
        "trace(s.length > 0, few.position);\n",
    });
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (std::vector<std::string>{"2000 88200 88200 88200", "null 2007", "format 2005",
                                                   "nullformat 2007", "zero 2084", "rate 2084", "highrate 2084",
                                                   "short 2084", "eof 2030", "fits ok", "true 8"}));
}

// The bytes of a file as a script literal of hex digits.
std::string HexOf(const std::vector<uint8_t>& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (uint8_t b : bytes) {
        hex += kDigits[b >> 4];
        hex += kDigits[b & 15];
    }
    return hex;
}

// Where the first loud sample's frame starts.
long LoudStart(const std::vector<int16_t>& s) {
    for (size_t i = 0; i < s.size(); ++i)
        if (std::abs(s[i]) > 1000) return static_cast<long>(i & ~size_t{1});
    return -1L;
}

// Compressed bytes from a ByteArray, as ffmpeg wrote them with both tag versions: the load's
// events and tags, its length, its argument checks, and the sound heard as ffmpeg decodes it.
TEST(Sound, CompressedBytesGiveTheirTagsAndAreHeardAsFfmpegDecodesThem) {
    const std::string mp3Path = std::string(ZVMGLUE_SOUND_DATA) + "/tagged_tone.mp3";
    std::ifstream in(mp3Path, std::ios::binary);
    const std::vector<uint8_t> mp3{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_GT(mp3.size(), 1000u);
    const Wav reference = ReadAudio(mp3Path);
    ASSERT_EQ(reference.rate, 44100);
    ASSERT_EQ(reference.channels, 2);
    const std::string hex = HexOf(mp3);
    const std::string script =
        "import zorvel.media.Sound;\n"
        "import zorvel.media.SoundChannel;\n"
        "import zorvel.media.ID3Info;\n"
        "import zorvel.utils.ByteArray;\n"
        "import zorvel.events.Event;\n"
        "import zorvel.events.ProgressEvent;\n"
        "var hex: String = '" +
        hex +
        "';\n"
        "var bytes: ByteArray = new ByteArray();\n"
        "for (var i: int = 0; i < hex.length; i += 2) bytes.writeByte(parseInt(hex.substr(i, 2), 16));\n"
        "bytes.position = 0;\n"
        "var sound: Sound = new Sound();\n"
        "sound.addEventListener('progress', function(e: ProgressEvent): void {\n"
        "    trace('progress', e.bytesLoaded, e.bytesTotal, sound.length);\n"
        "});\n"
        "sound.addEventListener('id3', function(e: Event): void { trace('id3', sound.id3.songName, sound.id3.genre); "
        "});\n"
        "sound.addEventListener('complete', function(e: Event): void { trace('complete'); });\n"
        "sound.loadCompressedDataFromByteArray(bytes, bytes.length);\n"
        "var info: ID3Info = sound.id3;\n"
        "trace(info.songName, info.artist, info.album, info.year, info.track, info.genre, info.comment);\n"
        "trace(info.TIT2, info.TXXX, info.TSSE != null, info.COMM);\n"
        "trace(bytes.position == bytes.length, sound.bytesLoaded == bytes.length, Math.round(sound.length));\n"
        "function check(label: String, f: Function): void {\n"
        "    try { f(); trace(label, 'ok'); } catch (e: Error) { trace(label, e.errorID); }\n"
        "}\n"
        "var s: Sound = new Sound();\n"
        "var few: ByteArray = new ByteArray(); few.writeInt(1); few.writeInt(2); few.position = 0;\n"
        "check('null', function(): void { s.loadCompressedDataFromByteArray(null, 1); });\n"
        "check('zero', function(): void { s.loadCompressedDataFromByteArray(few, 0); });\n"
        "check('short', function(): void { s.loadCompressedDataFromByteArray(few, 9); });\n"
        "s.addEventListener('progress', function(e: Object): void {\n"
        "    check('during', function(): void { few.shareable = true; });\n"
        "});\n"
        "check('noise', function(): void { s.loadCompressedDataFromByteArray(few, 8); });\n"
        "trace(s.length, s.id3.songName, few.position);\n"
        "few.shareable = true; trace('after', few.shareable);\n"
        "var channel: SoundChannel = sound.play();\n"
        "channel.addEventListener('soundComplete', function(e: Object): void {\n"
        "    trace('played', Math.round(channel.position));\n"
        "});\n";
    const std::string wavPath =
        (std::filesystem::temp_directory_path() / ("sound_mp3_" + std::to_string(::getpid()) + ".wav")).string();
    auto owned = std::make_unique<NullDeviceGlobals>(wavPath);
    NullDeviceGlobals& globals = *owned;
    // Every MPEG frame counts, the encoder's silent information frame too: 22 frames of 1152.
    constexpr int kFrames = 22 * 1152;
    ScriptRun run = RunScripts({script}, [&](PlayerZvmCore* core) {
        MacSoundMix* device = globals.ExistingDevice();
        ASSERT_NE(device, nullptr);
        const uint64_t want = device->NullBytesRendered() + 4ull * kFrames + 8 * 4096;
        while (!device->WaitNullBytes(want, 1000)) {
        }
        core->player()->GetPlayerSound()->DeliverSoundCompletions();
        globals.ShutDownMixer();
    });
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    const std::string ms = std::to_string(std::lround(kFrames / 44.1));
    EXPECT_EQ(run.lines,
              (std::vector<std::string>{
                  "progress " + std::to_string(mp3.size()) + " " + std::to_string(mp3.size()) + " 0",
                  // The version 2 tag as soon as it arrives; the version 1 block once all is there.
                  "id3 Tone Test null", "id3 Tone Test 255", "Tone Test Quenth Lab Fixtures 2026 7 255 made by ffmpeg",
                  "Tone Test made by ffmpeg true undefined", "true true " + ms, "null 2007", "zero 2084", "short 2084",
                  // The array read from cannot become shareable until the load is over.
                  "during 3735", "noise ok", "0 null 8", "after true", "played " + ms}));

    Wav heard = ReadAudio(wavPath);
    std::filesystem::remove(wavPath);
    ASSERT_EQ(heard.channels, 2);
    // Aligned on the first loud sample, every sample within the two decoders' 2 LSB.
    const long base = LoudStart(heard.samples) - LoudStart(reference.samples);
    ASSERT_GE(LoudStart(reference.samples), 0);
    ASSERT_GE(base, 0);
    ASSERT_LE(base + reference.samples.size(), heard.samples.size());
    int worst = 0;
    for (size_t i = 0; i < reference.samples.size(); ++i)
        worst = std::max(worst, std::abs(heard.samples[base + i] - reference.samples[i]));
    EXPECT_LE(worst, 2);
}

// extract's frames as the script wrote them, traced 64 samples a line as 16-bit values.
const char* const kTraceSamples =
    "function traceSamples(out: ByteArray): void {\n"
    "    out.position = 0;\n"
    "    var line: Array = [];\n"
    "    while (out.bytesAvailable >= 4) {\n"
    "        line.push(Math.round(out.readFloat() * 32768));\n"
    "        if (line.length == 64 || out.bytesAvailable < 4) { trace('samples', line.join(' ')); line = []; }\n"
    "    }\n"
    "}\n";

std::vector<int16_t> TracedSamples(const std::vector<std::string>& lines) {
    std::vector<int16_t> samples;
    for (const std::string& line : lines) {
        if (line.rfind("samples ", 0) != 0) continue;
        std::istringstream values(line.substr(8));
        for (long v = 0; values >> v;) samples.push_back(static_cast<int16_t>(v));
    }
    return samples;
}

// An MP3 given as bytes, extracted in pieces, is what ffmpeg decodes from the file; a start
// position reads the same frames again; a piece past the end gives what is left, then nothing.
TEST(Sound, ExtractedFramesAreWhatFfmpegDecodes) {
    const std::string mp3Path = std::string(ZVMGLUE_SOUND_DATA) + "/tagged_tone.mp3";
    std::ifstream in(mp3Path, std::ios::binary);
    const std::vector<uint8_t> mp3{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const Wav reference = ReadAudio(mp3Path);
    ASSERT_EQ(reference.channels, 2);
    const std::string script =
        std::string("import zorvel.media.Sound;\n"
                    "import zorvel.utils.ByteArray;\n") +
        kTraceSamples + "var hex: String = '" + HexOf(mp3) +
        "';\n"
        "var bytes: ByteArray = new ByteArray();\n"
        "for (var i: int = 0; i < hex.length; i += 2) bytes.writeByte(parseInt(hex.substr(i, "
        "2), 16));\n"
        "bytes.position = 0;\n"
        "var sound: Sound = new Sound();\n"
        "sound.loadCompressedDataFromByteArray(bytes, bytes.length);\n"
        "var all: ByteArray = new ByteArray();\n"
        "var counts: Array = [];\n"
        "for (var n: Number = sound.extract(all, 10000); n > 0; n = sound.extract(all, 10000))"
        " counts.push(n);\n"
        "trace('pieces', counts.join(' '), all.length / 8);\n"
        "var again: ByteArray = new ByteArray();\n"
        "trace('again', sound.extract(again, 4410, 12000));\n"
        "var same: Boolean = true;\n"
        "all.position = 12000 * 8; again.position = 0;\n"
        "while (again.bytesAvailable > 0) if (again.readFloat() != all.readFloat()) same = false;\n"
        "trace('same', same);\n"
        "trace('onward', sound.extract(again, 10), again.length / 8);\n"
        "traceSamples(all);\n";
    ScriptRun run = RunScripts({script});
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    // Every MPEG frame counts, the encoder's silent information frame too: 22 frames of 1152.
    constexpr int kFrames = 22 * 1152;
    ASSERT_GE(run.lines.size(), 4u);
    EXPECT_EQ(run.lines[0], "pieces 10000 10000 5344 " + std::to_string(kFrames));
    EXPECT_EQ(run.lines[1], "again 4410");
    EXPECT_EQ(run.lines[2], "same true");
    EXPECT_EQ(run.lines[3], "onward 10 4420");
    const std::vector<int16_t> extracted = TracedSamples(run.lines);
    ASSERT_EQ(extracted.size(), 2u * kFrames);
    // Aligned on the first loud sample, every sample within the two decoders' 2 LSB.
    const long base = LoudStart(extracted) - LoudStart(reference.samples);
    ASSERT_GE(LoudStart(reference.samples), 0);
    ASSERT_GE(base, 0);
    const size_t compared = std::min(reference.samples.size(), extracted.size() - static_cast<size_t>(base));
    ASSERT_GT(compared, reference.samples.size() * 9 / 10);
    int worst = 0;
    for (size_t i = 0; i < compared; ++i) worst = std::max(worst, std::abs(extracted[base + i] - reference.samples[i]));
    EXPECT_LE(worst, 2);
}

// Converted PCM comes back sample for sample; what gives nothing gives 0 and writes nothing.
TEST(Sound, ExtractOfPcmAndOfNothing) {
    const std::string script =
        std::string("import zorvel.media.Sound;\n"
                    "import zorvel.utils.ByteArray;\n") +
        kTraceSamples +
        "var pcm: ByteArray = new ByteArray();\n"
        "for (var i: int = 0; i < 100; i++) { pcm.writeFloat(i / 128); pcm.writeFloat(-i / 256); }\n"
        "pcm.position = 0;\n"
        "var sound: Sound = new Sound();\n"
        "sound.loadPCMFromByteArray(pcm, 100);\n"
        "var out: ByteArray = new ByteArray();\n"
        "var rows: Array = [\n"
        "    ['null target', sound.extract(null, 10)],\n"
        "    ['zero length', sound.extract(out, 0)],\n"
        "    ['negative length', sound.extract(out, -5)],\n"
        "    ['NaN length', sound.extract(out, NaN)],\n"
        "    ['no data', new Sound().extract(out, 10)],\n"
        "    ['past the end', sound.extract(out, 10, 100)],\n"
        "    ['huge start', sound.extract(out, 3, 4294967295)],\n"
        "    ['onward', sound.extract(out, 1000)],\n"
        "];\n"
        "for (var r: int = 0; r < rows.length; r++) trace(rows[r][0], rows[r][1]);\n"
        "var generated: Sound = new Sound();\n"
        "generated.addEventListener('sampleData', function(e: Object): void {});\n"
        "generated.play();\n"
        "trace('generated', generated.extract(out, 10), out.length / 8);\n"
        "traceSamples(out);\n";
    ScriptRun run = RunScripts({script});
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    const std::vector<std::string> table(run.lines.begin(), run.lines.begin() + std::min<size_t>(9, run.lines.size()));
    EXPECT_EQ(table, (std::vector<std::string>{"null target 0", "zero length 0", "negative length 0", "NaN length 0",
                                               "no data 0", "past the end 0",
                                               // 2^32 - 1 counts as 0: from the start.
                                               "huge start 3", "onward 97", "generated 0 100"}));
    // The sound's data is what the converter makes of the floats (big-endian, as the array wrote).
    std::vector<uint8_t> floats;
    for (int i = 0; i < 100; ++i) {
        for (const float v : {static_cast<float>(i / 128.0), static_cast<float>(-i / 256.0)}) {
            uint32_t bits = 0;
            std::memcpy(&bits, &v, 4);
            for (int b = 3; b >= 0; --b) floats.push_back(static_cast<uint8_t>(bits >> (8 * b)));
        }
    }
    PcmInput input;
    input.bytes = floats.data();
    input.frames = 100;
    std::vector<int16_t> converted(200);
    ConvertPcmTo44k(input, converted.data(), 100);
    EXPECT_EQ(TracedSamples(run.lines), converted);
}

// A sound loaded over HTTP from nginx on a free loopback port: its events in order, both tags,
// the length and byte counts at the end, the sound heard whole, a missing file's I/O error, and
// the refusals of a second load and of closing without a load.
TEST(Sound, AnMp3LoadedOverHttpGivesItsEventsInOrderAndPlaysWhole) {
    quenth::testpeers::TempDirectory www("sound-www");
    std::filesystem::copy_file(std::string(ZVMGLUE_SOUND_DATA) + "/tagged_tone.mp3", www.Path() / "tone.mp3");
    quenth::testpeers::NginxFolderServer server("nginx-sound", www.Path());
    QUENTH_START_PEER(server.Start());
    const auto size = std::filesystem::file_size(www.Path() / "tone.mp3");
    const std::string script =
        "import zorvel.media.Sound;\n"
        "import zorvel.media.SoundChannel;\n"
        "import zorvel.net.URLRequest;\n"
        "import zorvel.events.Event;\n"
        "import zorvel.events.ProgressEvent;\n"
        "import zorvel.events.IOErrorEvent;\n"
        "var loaded: Number = -1;\n"
        "var total: Number = -1;\n"
        "var channel: SoundChannel = null;\n"
        "var sound: Sound = new Sound();\n"
        "try { sound.close(); } catch (e: Error) { trace('close', e.errorID); }\n"
        "sound.addEventListener('open', function(e: Event): void { trace('open', sound.isBuffering); });\n"
        "sound.addEventListener('progress', function(e: ProgressEvent): void {\n"
        "    if (e.bytesLoaded < loaded) trace('backwards');\n"
        "    loaded = e.bytesLoaded; total = e.bytesTotal;\n"
        "});\n"
        "sound.addEventListener('id3', function(e: Event): void { trace('id3', sound.id3.songName); });\n"
        "sound.addEventListener('complete', function(e: Event): void {\n"
        "    trace('complete', loaded, total, sound.bytesLoaded, Math.round(sound.length), sound.isBuffering);\n"
        "    channel = sound.play();\n"
        "    channel.addEventListener('soundComplete', function(e: Event): void {\n"
        // The position counts what was heard: at most the buffers still in flight behind.
        "        trace('played', channel.position <= sound.length && channel.position > sound.length - 100);\n"
        "        var missing: Sound = new Sound(new URLRequest('" +
        server.url("/none.mp3") +
        "'));\n"
        "        missing.addEventListener('ioError', function(e: IOErrorEvent): void {\n"
        "            trace('missing', e.errorID, e.text == '" +
        server.url("/none.mp3") +
        "');\n"
        "            trace('done');\n"
        "        });\n"
        "    });\n"
        "});\n"
        "sound.load(new URLRequest('" +
        server.url("/tone.mp3") +
        "'));\n"
        "try { sound.load(new URLRequest('" +
        server.url("/tone.mp3") + "')); } catch (e: Error) { trace('twice', e.errorID); }\n";
    auto owned = std::make_unique<NullDeviceGlobals>("");
    NullDeviceGlobals& globals = *owned;
    ScriptRunOptions options;
    options.remote = true;
    options.collectBetween = false;
    // Code of the server's own domain, which may read the sound's tags.
    options.before = [&](PlayerZvmCore* core) {
        core->SetContentSecurityContext(core->player()->SecurityContexts().CreateContext(
            server.url("/parent.dwz"), 10, true, SecurityContextTable::kNetworkDefault, nullptr));
    };
    options.after = [&](PlayerZvmCore* core) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        auto done = [] { return !CurrentLines().empty() && CurrentLines().back() == "done"; };
        while (!done() && std::chrono::steady_clock::now() < limit) {
            // Waits for the network while a load runs, else for the device to pull a buffer.
            if (DeliverSoundStreamNotices(core, 100) == 0 && globals.ExistingDevice() != nullptr)
                globals.ExistingDevice()->WaitNullBytes(globals.ExistingDevice()->NullBytesRendered() + 4096, 100);
            core->player()->GetPlayerSound()->DeliverSoundCompletions();
        }
        EXPECT_EQ(DeliverSoundStreamNotices(core, 0), 0);
        globals.ShutDownMixer();
    };
    ScriptRun run = RunPrograms({script}, options);
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    const std::string bytes = std::to_string(size);
    const std::string ms = std::to_string(std::lround(22 * 1152 / 44.1));
    EXPECT_EQ(run.lines,
              (std::vector<std::string>{"close 2029", "twice 2037", "open true", "id3 Tone Test", "id3 Tone Test",
                                        "complete " + bytes + " " + bytes + " " + bytes + " " + ms + " false",
                                        "played true", "missing 2032 true", "done"}));
}

}  // namespace
