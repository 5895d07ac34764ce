#pragma once

#include <cstdint>

#include "mediasdk/kernel/Array.h"

namespace mediasdk {

// The selectable tracks and the playable profiles of a presentation, as every manifest kind hands
// them to the player. The records' texts belong to someone else (a media group, a constant).
struct AudioTrackInfo {
    const char* name = nullptr;
    const char* language = nullptr;
    bool isDefault = false;
    bool autoSelect = false;
    bool forced = false;
    int32_t kind = 0;
    bool available = false;
    // The record it describes (a DASH adaptation set); null for HLS.
    const void* owner = nullptr;
};

struct VideoTrackInfo {
    const char* name = nullptr;
    const char* language = nullptr;
    bool isDefault = false;
    bool autoSelect = false;
    bool forced = false;
    const void* owner = nullptr;
};

// kind: 0 a CEA-608 channel, 1 a CEA-708 service, 2 a subtitle rendition.
enum CaptionKind : int32_t { kCaption608 = 0, kCaption708 = 1, kCaptionSubtitle = 2 };
struct CaptionTrackInfo : AudioTrackInfo {};

constexpr uint32_t kCodecsTextSize = 128;

struct ProfileDescriptor {
    uint32_t bandwidth = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    char codecs[kCodecsTextSize] = {};
    bool audioOnly = false;
    bool iframe = false;
    float scale = 1.0f;
    uint16_t reserved = 0;
    uint32_t generation = 0;
};

// The process-wide profile counter: profiles take a new value, descriptors read the current one.
uint32_t nextProfileGeneration();
uint32_t currentProfileGeneration();

class TrackLists {
public:
    TrackLists() = default;
    TrackLists(const TrackLists&) = delete;
    TrackLists& operator=(const TrackLists&) = delete;
    ~TrackLists() { clear(); }

    // False when the list is full; the caller then still owns the record.
    [[nodiscard]] bool append(AudioTrackInfo* record) { return audio.append(record); }
    [[nodiscard]] bool append(VideoTrackInfo* record) { return video.append(record); }
    [[nodiscard]] bool append(CaptionTrackInfo* record) { return captions.append(record); }
    [[nodiscard]] bool append(ProfileDescriptor* record) { return profiles.append(record); }

    void clear();
    // Copies every record (not the texts); a copied descriptor gets the current generation.
    void copyFrom(const TrackLists& other);

    kernel::Array<AudioTrackInfo*> audio;
    kernel::Array<VideoTrackInfo*> video;
    kernel::Array<CaptionTrackInfo*> captions;
    kernel::Array<ProfileDescriptor*> profiles;
};

}  // namespace mediasdk
