#pragma once
// Recorded presentations for trick play, written by ffmpeg into a folder nginx then serves.
#include <filesystem>

// Both last kTrickSeconds at 25 frames a second with a key frame every second, with AAC sound.
constexpr int kTrickSeconds = 10;

// HLS: 2-second transport-stream segments behind master.m3u8, which also names iframes.m3u8, an
// I-frame playlist of one byte range per key frame (one second each) into the same segments.
void writePresentation(const std::filesystem::path& folder);

// DASH: manifest.mpd with the video and the sound in 2-second fMP4 segments, and a trick-mode
// adaptation set whose one representation holds the video's key frames only, encoded losslessly
// from the decoded key frames so that each decodes to the picture of the key frame it stands for.
void writeDashTrickPresentation(const std::filesystem::path& folder);
