// A local play's file stream over files ffmpeg wrote (H.264 and AAC in MP4, one with the sound 2 s
// longer than the picture, and in the runtime's container): every packet ffprobe lists reaches the
// stream, in order, with its time; seeks to random times start on the right key frame, preceded by
// the codecs' configurations, with the same bytes as the first read.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "StreamTestHost.h"
#include "core/CorePlayer/CorePlayer.h"
#include "core/filestream/PlatformFileHandles.h"
#include "core/video/FileStream.h"
#include "testpeers/runprogram.h"

using namespace std::chrono_literals;
using quenth::testpeers::ProgramResult;
using quenth::testpeers::RunProgram;

namespace {

constexpr const char* kFfmpeg = "/usr/bin/ffmpeg";
constexpr const char* kFfprobe = "/usr/bin/ffprobe";
constexpr int kSeeks = 25;

struct Packet {
    bool video = false;
    int32_t ms = 0;  // decode time
    bool key = false;
    uint32_t size = 0;
};

struct Message {
    uint8_t type = 0;
    uint32_t time = 0;
    std::vector<uint8_t> body;
    bool IsVideo() const { return type == TCMessage::kTypeVideo; }
    bool IsAudio() const { return type == TCMessage::kTypeAudio; }
    // An AVC or AAC packet that carries a frame (not a configuration nor an end of sequence).
    bool IsFrame() const { return body.size() >= 2 && body[1] == 1; }
    bool IsConfig() const { return body.size() >= 2 && body[1] == 0 && (IsVideo() || IsAudio()); }
    bool IsKey() const { return IsVideo() && !body.empty() && (body[0] >> 4) == 1; }
};

std::vector<Packet> Probe(const std::string& path) {
    const ProgramResult probe = RunProgram(
        {kFfprobe, "-v", "error", "-show_entries", "packet=codec_type,dts_time,flags,size", "-of", "csv=p=0", path},
        60s);
    EXPECT_EQ(probe.exit_code, 0) << probe.Describe();
    std::vector<Packet> packets;
    std::istringstream text(probe.output);
    for (std::string line; std::getline(text, line);) {
        std::istringstream fields(line);
        std::string kind, dts, size, flags;
        std::getline(fields, kind, ',');
        std::getline(fields, dts, ',');
        std::getline(fields, size, ',');
        std::getline(fields, flags, ',');
        if (kind != "video" && kind != "audio") continue;
        Packet p;
        p.video = kind == "video";
        p.ms = int32_t(std::lround(std::stod(dts) * 1000));
        p.size = uint32_t(std::stoul(size));
        p.key = flags.find('K') != std::string::npos;
        packets.push_back(p);
    }
    return packets;
}

double AudioDuration(const std::string& path) {
    const ProgramResult probe = RunProgram(
        {kFfprobe, "-v", "error", "-select_streams", "a:0", "-show_entries", "stream=duration", "-of", "csv=p=0", path},
        60s);
    EXPECT_EQ(probe.exit_code, 0) << probe.Describe();
    // The runtime's container keeps no stream duration.
    return probe.output.rfind("N/A", 0) == 0 ? -1 : std::stod(probe.output);
}

// A host whose player makes the temporary files of downloads.
class DownloadHost : public StreamTestHost {
public:
    DownloadHost() { player.SetPlatformFile(PosixPlatformFileAccess()); }
    CorePlayer* Player() override { return &player; }
    CorePlayer player;
};

class StreamFilePlay : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "fileplayXXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        stream.receiveQueue.SetBufferTime(100);
        // No decoder plays the messages: the end counts once the queue has been marked.
        stream.playbackEnded = true;
    }
    void TearDown() override {
        if (file) file->Release();
        std::filesystem::remove_all(folder);
    }
    // `pictureSeconds` of ffmpeg's test pattern with a key frame every second, and `audioSeconds`
    // of AAC sound (none for 0) starting `audioOffset` seconds in.
    std::string Make(const std::string& name, int audioSeconds, bool zlv, int pictureSeconds = 2, int audioOffset = 0) {
        const std::string path = folder + "/" + name;
        std::vector<std::string> command = {
            kFfmpeg, "-hide_banner", "-loglevel",
            "error", "-y",           "-f",
            "lavfi", "-i",           "testsrc=size=96x64:rate=15:duration=" + std::to_string(pictureSeconds)};
        if (audioSeconds > 0) {
            if (audioOffset > 0) command.insert(command.end(), {"-itsoffset", std::to_string(audioOffset)});
            command.insert(command.end(),
                           {"-f", "lavfi", "-i", "sine=frequency=440:duration=" + std::to_string(audioSeconds)});
        }
        command.insert(command.end(), {"-c:v", "libx264", "-profile:v", "baseline", "-pix_fmt", "yuv420p", "-g", "15",
                                       "-keyint_min", "15"});
        if (audioSeconds > 0) command.insert(command.end(), {"-c:a", "aac", "-b:a", "32k"});
        if (zlv) {
            command.insert(command.end(), {"-f", "flv", path + ".flv"});
        } else {
            command.insert(command.end(), {"-movflags", "+faststart", "-f", "mp4", path});
        }
        const ProgramResult made = RunProgram(command, 60s);
        EXPECT_EQ(made.exit_code, 0) << made.Describe();
        if (zlv) {
            std::ifstream in(path + ".flv", std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            bytes[0] = 'Z';
            std::ofstream(path, std::ios::binary) << bytes;
        }
        return path;
    }
    void Open(const std::string& path) {
        file = new FileStream(&stream, host.version, PosixPlatformFileAccess());
        file->Open("file://" + path, false);
    }
    // Takes what reached the stream's queue.
    void Drain(std::vector<Message>* into) {
        for (int kind : {TCMessage::kKindData, TCMessage::kKindVideo, TCMessage::kKindAudio}) {
            while (TCMessage* m = stream.receiveQueue.PopHead(kind)) {
                into->push_back(
                    {m->Type(), m->Timestamp(), std::vector<uint8_t>(m->Payload(), m->Payload() + m->Length())});
                m->Delete();
            }
        }
    }
    // Pumps the player's side until `done` holds.
    bool PumpUntil(std::vector<Message>* into, const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < deadline) {
            file->DeliverStep();
            Drain(into);
            if (done()) return true;
            stream.feederEvent.Wait(20);
        }
        return false;
    }
    bool Ended() {
        TMutexLocker hold(&stream.receiveQueue.Lock());
        return stream.receiveQueue.endOfStream;
    }
    bool Saw(const std::string& status) {
        return std::find(host.statuses.begin(), host.statuses.end(), status) != host.statuses.end();
    }
    // The whole file read once, audio and video by kind in time order.
    std::vector<Message> PlayToEnd() {
        std::vector<Message> all;
        EXPECT_TRUE(PumpUntil(&all, [&] { return Ended() && Saw("NetStream.Play.Stop status"); }));
        return all;
    }
    // A seek: what reaches the stream until its first video frame (configurations first).
    std::vector<Message> SeekTo(int32_t target) {
        {
            TMutexLocker hold(&file->QueueLock());
            file->RequestSeek(target);
        }
        stream.receiveQueue.Clear(false, false);
        file->Wake();
        std::vector<Message> got;
        EXPECT_TRUE(PumpUntil(&got,
                              [&] {
                                  for (const Message& m : got)
                                      if (m.IsVideo() && m.IsFrame()) return true;
                                  return false;
                              }))
            << "seek to " << target;
        return got;
    }

    // Seeks to random times of the 2 s of picture: each starts on the key frame at or before the
    // target, with the bytes the first read gave it, after the video configuration stamped with
    // its time.
    void SeekAtRandom(const std::vector<Message>& all, uint32_t seed);

    DownloadHost host;
    NetStream stream{&host};
    FileStream* file = nullptr;
    std::string folder;
};

std::vector<Message> OfType(const std::vector<Message>& all, bool video) {
    std::vector<Message> out;
    for (const Message& m : all)
        if ((video ? m.IsVideo() : m.IsAudio()) && m.IsFrame()) out.push_back(m);
    return out;
}

// Every ffprobe packet as a message of its kind and time, every frame's bytes after the message
// header, and the sound as long as ffprobe says.
void ExpectPacketsArrived(const std::vector<Message>& all, const std::vector<Packet>& packets, double audioSeconds,
                          size_t videoHeader, int32_t audioShiftMs) {
    const std::vector<Message> video = OfType(all, true), audio = OfType(all, false);
    std::vector<Packet> probedVideo, probedAudio;
    for (const Packet& p : packets) (p.video ? probedVideo : probedAudio).push_back(p);
    ASSERT_EQ(video.size(), probedVideo.size());
    for (size_t i = 0; i < video.size(); ++i) {
        EXPECT_NEAR(double(video[i].time), double(probedVideo[i].ms), 1.0) << "video " << i;
        EXPECT_EQ(video[i].body.size(), probedVideo[i].size + videoHeader) << "video " << i;
        EXPECT_EQ(video[i].IsKey(), probedVideo[i].key) << "video " << i;
    }
    ASSERT_EQ(audio.size(), probedAudio.size());
    for (size_t i = 0; i < audio.size(); ++i) {
        EXPECT_NEAR(double(audio[i].time), double(probedAudio[i].ms + audioShiftMs), 1.0) << "audio " << i;
        EXPECT_EQ(audio[i].body.size(), probedAudio[i].size + 2) << "audio " << i;
    }
    // AAC frames of 1024 samples at 44.1 kHz; ffprobe's duration leaves out the encoder's priming
    // and the last frame's padding, at most a frame each.
    const double heard = audio.size() * 1024 / 44100.0;
    if (audioSeconds >= 0) EXPECT_NEAR(heard, audioSeconds, 2 * 1024 / 44100.0 + 0.001);
}

void StreamFilePlay::SeekAtRandom(const std::vector<Message>& all, uint32_t seed) {
    const std::vector<Message> video = OfType(all, true);
    std::mt19937 random{seed};
    std::uniform_int_distribution<int32_t> pick(0, 1999);
    for (int s = 0; s < kSeeks; ++s) {
        const int32_t target = pick(random);
        const Message* expected = nullptr;
        for (const Message& m : video)
            if (m.IsKey() && int32_t(m.time) <= target) expected = &m;
        ASSERT_NE(expected, nullptr);
        const std::vector<Message> got = SeekTo(target);
        const Message* first = nullptr;
        bool configBefore = false;
        for (const Message& m : got) {
            if (m.IsVideo() && m.IsConfig() && m.time == expected->time) configBefore = true;
            if (m.IsVideo() && m.IsFrame()) {
                first = &m;
                break;
            }
        }
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->time, expected->time) << "seek to " << target;
        EXPECT_EQ(first->body, expected->body) << "seek to " << target;
        EXPECT_TRUE(configBefore) << "seek to " << target;
    }
}

TEST_F(StreamFilePlay, Mp4WithLongerSoundPlaysWholeAndSeeksToTheKeyFrameAtOrBefore) {
    for (int audioSeconds : {2, 4}) {
        SCOPED_TRACE(audioSeconds);
        host.statuses.clear();
        if (file) file->Release();
        const std::string path = Make("av" + std::to_string(audioSeconds) + ".mp4", audioSeconds, false);
        const std::vector<Packet> packets = Probe(path);
        Open(path);
        const std::vector<Message> all = PlayToEnd();
        ASSERT_TRUE(Saw("NetStream.Play.Start status"));
        ASSERT_FALSE(all.empty());
        // onMetaData first; the configurations before the first frames.
        EXPECT_EQ(all.front().type, TCMessage::kTypeData);
        // The demuxer starts the sound at 0; ffprobe at its edit list's negative priming time.
        const int32_t shift = -[&] {
            for (const Packet& p : packets)
                if (!p.video) return p.ms;
            return 0;
        }();
        ExpectPacketsArrived(all, packets, AudioDuration(path), 5, shift);
        if (audioSeconds == 4) {
            // The sound goes on past the last picture.
            EXPECT_GT(OfType(all, false).back().time, OfType(all, true).back().time + 1900);
        }

        SeekAtRandom(all, uint32_t(audioSeconds));
        EXPECT_TRUE(Saw("NetStream.Seek.Notify status"));
        // Beyond the last sample: the seek fails.
        {
            TMutexLocker hold(&file->QueueLock());
            file->RequestSeek(10000);
        }
        file->Wake();
        std::vector<Message> none;
        EXPECT_TRUE(PumpUntil(&none, [&] { return Saw("NetStream.Seek.InvalidTime error [0]"); }));
    }
}

TEST_F(StreamFilePlay, ZlvPlaysWholeAndSeeksToTheKeyFrameAtOrBefore) {
    const std::string path = Make("av.zlv", 2, true);
    const std::vector<Packet> packets = Probe(path + ".flv");
    Open(path);
    const std::vector<Message> all = PlayToEnd();
    ASSERT_TRUE(Saw("NetStream.Play.Start status"));
    ExpectPacketsArrived(all, packets, AudioDuration(path + ".flv"), 5, 0);

    SeekAtRandom(all, 7);
    EXPECT_TRUE(Saw("NetStream.Seek.Notify status"));
}

// The sound sets the pace of the feed: with a second of buffer and the sound starting three
// seconds in, the pictures before it must not hold it out of the queue.
TEST_F(StreamFilePlay, PicturesFarAheadOfTheSoundDoNotHoldItBack) {
    const std::string path = Make("late-sound.zlv", 2, true, 5, 3);
    stream.receiveQueue.SetBufferTime(1000);
    // What the decoder learns from the first sound message: this stream has AAC sound.
    stream.audioFormatByte = 0xAF;
    // Playing, not filling the buffer from empty.
    stream.receiveQueue.buffering = false;
    Open(path);
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    bool soundQueued = false;
    while (!soundQueued && std::chrono::steady_clock::now() < deadline) {
        file->DeliverStep();
        {
            TMutexLocker hold(&stream.receiveQueue.Lock());
            // Past the sequence header at 0: a frame of sound.
            for (const TCMessage* m = stream.receiveQueue.Forward(TCMessage::kKindAudio).head;
                 m != nullptr && !soundQueued; m = m->next)
                soundQueued = m->Length() > 2 && m->Payload()[1] == 1;
        }
        if (!soundQueued) stream.feederEvent.Wait(20);
    }
    EXPECT_TRUE(soundQueued);
}

// Movies of version 10 and earlier hear the buffer flushed right before the stop; later ones
// only from the queue once it is marked at its end.
TEST_F(StreamFilePlay, OlderMoviesHearTheFlushRightBeforeTheStop) {
    const std::string path = Make("flush.zlv", 1, true, 1);
    for (const int32_t version : {10, 11}) {
        host.statuses.clear();
        if (file) file->Release();
        file = new FileStream(&stream, version, PosixPlatformFileAccess());
        file->Open("file://" + path, false);
        PlayToEnd();
        const auto stop = std::find(host.statuses.begin(), host.statuses.end(), "NetStream.Play.Stop status");
        ASSERT_NE(stop, host.statuses.end()) << version;
        const bool flushBefore = stop != host.statuses.begin() && *(stop - 1) == "NetStream.Buffer.Flush status";
        EXPECT_EQ(flushBefore, version <= 10) << version;
        stream.receiveQueue.Clear(false, false);
    }
}

// A file URL is a URL: its percent escapes name the file's own characters.
TEST_F(StreamFilePlay, AFileUrlWithEscapesPlaysTheFileItNames) {
    const std::string path = Make("two words%.zlv", 0, true, 1);
    const std::string name = "two%20words%25.zlv";
    file = new FileStream(&stream, host.version, PosixPlatformFileAccess());
    file->Open("file://" + folder + "/" + name, false);
    const std::vector<Message> all = PlayToEnd();
    EXPECT_TRUE(Saw("NetStream.Play.Start status"));
    EXPECT_FALSE(Saw("NetStream.Play.StreamNotFound error"));
    EXPECT_FALSE(all.empty());
}

// A seek in an MP4 file with a text track sends the text shown at the key frame again, stamped with
// its time, before the frame.
TEST_F(StreamFilePlay, AnMp4SeekSendsTheCurrentTextAgain) {
    const std::string subtitles = folder + "/cues.srt";
    std::ofstream(subtitles) << "1\n00:00:00,000 --> 00:00:00,500\none\n\n"
                                "2\n00:00:00,600 --> 00:00:01,200\ntwo\n\n"
                                "3\n00:00:01,300 --> 00:00:01,900\nthree\n";
    const std::string path = folder + "/text.mp4";
    const ProgramResult made = RunProgram({kFfmpeg,     "-hide_banner", "-loglevel",
                                           "error",     "-y",           "-f",
                                           "lavfi",     "-i",           "testsrc=size=96x64:rate=15:duration=2",
                                           "-i",        subtitles,      "-c:v",
                                           "libx264",   "-profile:v",   "baseline",
                                           "-pix_fmt",  "yuv420p",      "-g",
                                           "15",        "-c:s",         "mov_text",
                                           "-movflags", "+faststart",   path},
                                          60s);
    ASSERT_EQ(made.exit_code, 0) << made.Describe();
    Open(path);
    auto texts = [](const std::vector<Message>& messages, const std::string& word) {
        std::vector<const Message*> found;
        for (const Message& m : messages) {
            const std::string body(m.body.begin(), m.body.end());
            if (!m.IsVideo() && !m.IsAudio() && body.find("onTextData") != std::string::npos &&
                body.find(word) != std::string::npos)
                found.push_back(&m);
        }
        return found;
    };
    const std::vector<Message> all = PlayToEnd();
    for (const char* word : {"one", "two", "three"}) EXPECT_EQ(texts(all, word).size(), 1u) << word;
    const std::vector<Message> got = SeekTo(1500);
    const std::vector<const Message*> again = texts(got, "two");
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0]->time, 1000u);
    EXPECT_TRUE(texts(got, "three").empty());
}

// A seek past what the reader has indexed reads on, one tag per pass, until the index reaches the
// target, then starts on the key frame at or before it.
TEST_F(StreamFilePlay, AZlvSeekBeyondTheIndexReadsOnToIt) {
    const std::string path = Make("long.zlv", 10, true, 10);
    // Without a buffer time nothing is handed over: the reader stops once its ring is full, some
    // 4 s into the file.
    stream.receiveQueue.SetBufferTime(0);
    Open(path);
    std::vector<Message> none;
    ASSERT_TRUE(PumpUntil(&none, [&] { return Saw("NetStream.Play.Start status"); }));
    stream.receiveQueue.SetBufferTime(100);
    const std::vector<Message> got = SeekTo(8500);
    const Message* first = nullptr;
    for (const Message& m : got) {
        if (m.IsVideo() && m.IsFrame()) {
            first = &m;
            break;
        }
    }
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->IsKey());
    int32_t key = -1;
    for (const Packet& p : Probe(path + ".flv"))
        if (p.video && p.key && p.ms <= 8500) key = p.ms;
    EXPECT_EQ(int32_t(first->time), key);
    EXPECT_GT(key, 7000);
    EXPECT_TRUE(Saw("NetStream.Seek.Notify status"));
}

// The data-only hand-over: script data goes to the stream, the media do not; the first medium
// after script data is marked by one empty data message at time 0.
TEST_F(StreamFilePlay, DataOnlyHandsOverScriptDataAndOneBlankForTheMedia) {
    const std::string path = Make("data.zlv", 2, true);
    Open(path);
    std::vector<Message> got;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    auto blanks = [&] {
        return std::count_if(got.begin(), got.end(), [](const Message& m) { return m.body.empty(); });
    };
    while (std::chrono::steady_clock::now() < deadline && (got.empty() || blanks() == 0)) {
        file->DeliverDataOnly();
        Drain(&got);
        stream.feederEvent.Wait(20);
    }
    ASSERT_GE(got.size(), 2u);
    // ffmpeg's onMetaData, then the blank for the media after it.
    EXPECT_EQ(got[0].type, TCMessage::kTypeData);
    EXPECT_FALSE(got[0].body.empty());
    EXPECT_EQ(got[1].type, TCMessage::kTypeData);
    EXPECT_TRUE(got[1].body.empty());
    EXPECT_EQ(got[1].time, 0u);
    for (const Message& m : got) EXPECT_FALSE(m.IsVideo() || m.IsAudio());
    // The rest of the file brings no second blank: no script data came between.
    for (int i = 0; i < 20; ++i) {
        file->DeliverDataOnly();
        Drain(&got);
        stream.feederEvent.Wait(5);
    }
    EXPECT_EQ(blanks(), 1);
}

// A download pushed in pieces, through a temporary file with its spool or in memory, plays as the
// local file does; one that brings nothing is not found.
TEST_F(StreamFilePlay, DownloadsPlayAsTheFileDoes) {
    const std::string path = Make("download.mp4", 2, false);
    const std::vector<Packet> packets = Probe(path);
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    constexpr size_t kPiece = 7000;
    for (bool tempFile : {true, false}) {
        SCOPED_TRACE(tempFile);
        host.statuses.clear();
        if (file) file->Release();
        file = new FileStream(&stream, host.version, PosixPlatformFileAccess());
        file->Open("http://127.0.0.1/download.mp4", tempFile);
        std::vector<Message> all;
        for (size_t at = 0; at < bytes.size(); at += kPiece) {
            file->PushData(bytes.data() + at, std::min(kPiece, bytes.size() - at), int64_t(bytes.size()));
            file->DeliverStep();
            Drain(&all);
        }
        file->PushData(nullptr, 0, int64_t(bytes.size()));
        ASSERT_TRUE(PumpUntil(&all, [&] { return Ended() && Saw("NetStream.Play.Stop status"); }));
        EXPECT_EQ(file->BytesLoaded(), int64_t(bytes.size()));
        EXPECT_EQ(file->GetPendingSpoolBytes(), 0u);
        const int32_t shift = -[&] {
            for (const Packet& p : packets)
                if (!p.video) return p.ms;
            return 0;
        }();
        ExpectPacketsArrived(all, packets, AudioDuration(path), 5, shift);
    }
    host.statuses.clear();
    file->Release();
    file = new FileStream(&stream, host.version, PosixPlatformFileAccess());
    file->Open("http://127.0.0.1/nothing.mp4", true);
    file->PushData(nullptr, 0, -1);
    EXPECT_TRUE(Saw("NetStream.Play.StreamNotFound error"));
}

TEST_F(StreamFilePlay, RefusalsAndTheMissingEndOfSequence) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* status;
    };
    const Case cases[] = {
        // A file that is there but holds no known container is not playable: no "not found".
        {"junk.bin", "not a stream at all", "NetStream.Play.FileStructureInvalid status"},
        {"short.zlv", "ZLV", "NetStream.Play.FileStructureInvalid status"},
        // A ZLV header whose data starts past the file's end.
        {"cut.zlv", std::string("ZLV\x01\x05\0\0\x10\0\0\0\0\0\0\0\0", 16),
         "NetStream.Play.FileStructureInvalid status"},
        // An ftyp box and nothing playable.
        {"empty.mp4",
         std::string("\0\0\0\x10"
                     "ftypisom\0\0\0\0",
                     16),
         "NetStream.Play.FileStructureInvalid status"},
    };
    for (const Case& c : cases) {
        host.statuses.clear();
        if (file) file->Release();
        std::ofstream(folder + "/" + c.name, std::ios::binary) << c.bytes;
        Open(folder + "/" + c.name);
        std::vector<Message> got;
        EXPECT_TRUE(PumpUntil(&got, [&] { return Saw(c.status); })) << c.name;
        EXPECT_FALSE(Saw("NetStream.Play.StreamNotFound error")) << c.name;
    }
    host.statuses.clear();
    file->Release();
    Open(folder + "/missing.zlv");
    std::vector<Message> got;
    EXPECT_TRUE(PumpUntil(&got, [&] { return Saw("NetStream.Play.StreamNotFound error"); }));

    // An AVC stream cut before its end of sequence gets one at its last time + 1 (this movie's
    // version is above 10).
    const std::string path = Make("cut.zlv", 0, true);
    file->Release();
    host.statuses.clear();
    Open(path);
    const std::vector<Message> all = PlayToEnd();
    std::vector<Message> ends;
    for (const Message& m : all)
        if (m.IsVideo() && m.body.size() == 5 && m.body[1] == 2) ends.push_back(m);
    // ffmpeg writes its own end of sequence: none is added.
    ASSERT_EQ(ends.size(), 1u);
    // Without it, one is made.
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A whole file whose last tag lost its size field still ends with that tag: no end of
    // sequence is made up.
    std::ofstream(path, std::ios::binary) << bytes.substr(0, bytes.size() - 4);
    file->Release();
    host.statuses.clear();
    Open(path);
    const std::vector<Message> sizeFieldCut = PlayToEnd();
    std::vector<Message> fileEnds;
    for (const Message& m : sizeFieldCut)
        if (m.IsVideo() && m.body.size() == 5 && m.body[1] == 2) fileEnds.push_back(m);
    ASSERT_EQ(fileEnds.size(), 1u);
    EXPECT_EQ(fileEnds[0].time, ends[0].time);
    EXPECT_EQ(OfType(sizeFieldCut, true).size(), OfType(all, true).size());
    // ffmpeg's last tag is the 5-byte end of sequence: 11 + 5 + 4 bytes.
    bytes.resize(bytes.size() - 20);
    std::ofstream(path, std::ios::binary) << bytes;
    file->Release();
    host.statuses.clear();
    Open(path);
    const std::vector<Message> cut = PlayToEnd();
    const std::vector<Message> frames = OfType(cut, true);
    ASSERT_FALSE(frames.empty());
    ends.clear();
    for (const Message& m : cut)
        if (m.IsVideo() && m.body.size() == 5 && m.body[1] == 2) ends.push_back(m);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].time, frames.back().time + 1);
}

}  // namespace
