#pragma once
// What the ad-splicing end-to-end tests share: an ffmpeg-made H.264 and AAC presentation in 2 s TS
// segments written into a folder, and the segment files an nginx access log says were answered,
// in order.
//
//   QUENTH_START_PEER(writeTestHls(www / "main", "testsrc2", 8, 320, 180));
//   std::vector<std::string> order = servedSegments(logs / "access.log");  // "/main/seg0.ts", ...

#include <filesystem>
#include <string>
#include <vector>

#include "testpeers/peerstatus.h"

namespace mediasdk {

// index.m3u8 and seg<n>.ts in folder: lavfi's video source (testsrc2, smptebars, ...) at 25 frames
// a second with a key frame each second, and a 440 Hz sine at 44.1 kHz, seconds long.
quenth::testpeers::PeerStatus writeTestHls(const std::filesystem::path& folder, const std::string& video, int seconds,
                                           int width, int height);
// The paths of the .ts files the log's GET lines name, in the log's order.
std::vector<std::string> servedSegments(const std::filesystem::path& accessLog);

}  // namespace mediasdk
