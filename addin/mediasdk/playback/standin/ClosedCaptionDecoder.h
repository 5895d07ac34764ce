#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "mediasdk/engine/MediaComponent.h"
#include "mediasdk/kernel/Sync.h"
#include "mediasdk/manifest/StreamSource.h"
#include "mediasdk/playback/CaptionControl.h"

namespace mediasdk {

// The least caption component (type 21) until captions are built: it keeps its display flag,
// a copy of the caption style and its attachments, and gives manifests the ten caption channels.
// It decodes and draws nothing; a display turned off counts the clear it would queue.
class ClosedCaptionDecoder : public MediaComponent, public CaptionSink, public CaptionControl {
public:
    static constexpr int32_t kChannelCount = 10;
    // The style options the player hands over; more are not kept.
    static constexpr int32_t kMaxStyleOptions = 12;

    // Sets the engine's constructor of type 21.
    static void install();

    // Appends "CC1".."CC4" (kind 0) and "CS1".."CS6" (kind 1) to the block's captions, flags false.
    void takeTrackLists(TrackLists* lists) override;
    bool isEnabled() override;
    void reset(int64_t first, int64_t second) override;
    void select(int32_t kind, int32_t index) override;
    void subtitleEntry(const CaptionTrackInfo* track, const kernel::UTF8String& language) override;

    void setEnabled(bool enabled) override;
    // Copies count names and values (null texts as empty); false when count is out of range.
    bool setStyle(const char* const* names, const char* const* values, int32_t count) override;
    void setPresenter(void* presenter) override;
    void setSource(void* source) override;
    void setVideoSink(void* sink) override;

    std::vector<std::pair<std::string, std::string>> style();
    int32_t clearsQueued();
    std::pair<int32_t, int32_t> selection();
    std::string subtitleLanguage();
    void* presenter();
    void* source();
    void* videoSink();
    std::pair<int64_t, int64_t> lastReset();

private:
    kernel::Mutex m_mutex;
    bool m_enabled = false;
    int32_t m_clears = 0;
    std::vector<std::pair<std::string, std::string>> m_style;
    std::pair<int32_t, int32_t> m_selection{-1, -1};
    std::pair<int64_t, int64_t> m_reset{0, 0};
    std::string m_subtitleLanguage;
    void* m_presenter = nullptr;
    void* m_source = nullptr;
    void* m_videoSink = nullptr;
};

}  // namespace mediasdk
