#pragma once

#include <string>
#include <vector>

namespace mediasdk {

// One entry of a demuxer's track list.
struct DemuxTrackEntry {
    bool isAudio = false;
    std::string name;
    std::string language;
    bool isDefault = false;
    bool autoSelect = false;
    bool forced = false;
};

// The track lists a demuxer owns, by kind. A demuxer empties all four before it refills them.
struct TrackInfoLists {
    std::vector<DemuxTrackEntry> audio;
    std::vector<DemuxTrackEntry> video;
    std::vector<DemuxTrackEntry> subtitles;
    std::vector<DemuxTrackEntry> captions;

    void clear() {
        audio.clear();
        video.clear();
        subtitles.clear();
        captions.clear();
    }
    bool empty() const { return audio.empty() && video.empty() && subtitles.empty() && captions.empty(); }
};

}  // namespace mediasdk
