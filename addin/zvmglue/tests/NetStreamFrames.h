// Frames a Video showed against ffmpeg's decode of the same stream, and the play of files of the
// runtime's container from a folder, whichever way their URLs reach it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

class SBitmap;

namespace streamframes {

inline constexpr const char* kFfmpeg = "/usr/bin/ffmpeg";
inline constexpr int kWidth = 96;
inline constexpr int kHeight = 64;
inline constexpr int kFrameBytes = kWidth * kHeight * 4;
// The longest an idle step waits for stream activity: frames fall due on the sound clock, which
// moves with the mixer's buffers, not with an event of the stream's own.
inline constexpr int32_t kFrameStepMs = 10;

// What KeepFrame keeps, under its lock.
extern std::mutex g_framesLock;
extern std::vector<std::vector<uint8_t>>* g_frames;
// A frame observer for the shown video: frames of the test's size go to g_frames.
void KeepFrame(const SBitmap& bitmap);
int LargestDifference(const uint8_t* a, const uint8_t* b);
std::vector<uint8_t> ReadAll(const std::filesystem::path& path);

// Two seconds of ffmpeg's test pattern as H.264 in the runtime's container (the container ffmpeg
// writes but for its signature) or in MP4 (its movie box first), a key frame every second, and
// ffmpeg's decode of it.
// kMp4LongerSound: the MP4 file with 4 s of AAC sound beside its 2 s of picture.
enum class Container { kZlv, kMp4, kMp4LongerSound };
struct MadeStream {
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> reference;
    size_t frames = 0;
};
MadeStream MakeStream(const std::filesystem::path& folder, Container container = Container::kZlv);
// The index of ffmpeg's frame a shown frame is, from `from` on; frames when none.
size_t FindFrame(const MadeStream& made, const std::vector<uint8_t>& shown, size_t from);

// A script that plays `url` on a connection to null into a 96 x 64 Video (`video`) from a stream
// (`stream`) whose statuses it traces by code, after `label` when there is one.
std::string PlayIntoVideoScript(const std::string& url, const std::string& label = {});

// Writes "movie.zlv" or "movie.mp4" (a made stream) and "junk.zlv" into `folder`, whose files are at `base`
// ("missing.zlv" is not), and plays them from script into a Video: ffmpeg's frames in order to
// the last, the start, the flush at the end, the stop after the last frame and the size as bytes
// loaded and total; a seek to 1 s shows the key frame there; the missing file and the junk say so.
void PlayFilesIntoAVideoAndSeek(const std::filesystem::path& folder, const std::string& base,
                                Container container = Container::kZlv);

}  // namespace streamframes
