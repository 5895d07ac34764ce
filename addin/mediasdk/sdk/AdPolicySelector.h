#pragma once

#include <cstdint>
#include <vector>

#include "mediasdk/sdk/Timeline.h"

namespace mediasdk {

class MediaPlayerItem;

// What happens to a break: played, skipped to its end, taken off the timeline at once or after
// it was played.
enum class AdBreakPolicy : int32_t { PLAY = 0, SKIP = 1, REMOVE = 2, REMOVE_AFTER_PLAY = 3 };

// Why a selector is asked: playback reached a break, the user seeks, or trick play ended.
enum class AdPolicyMode : int32_t { PLAY = 0, SEEK = 1, TRICK_PLAY = 2 };

class AdPolicySelector;
class MediaPlayerCore;

// What a selector is asked about: the breaks concerned, the ad playing (if any), where playback
// is and where it goes, at which rate. The asker keeps the list and the item alive for the call.
// Made by the ad manager for a seek, it also evaluates the seek: `evaluate` asks the selector
// where the seek goes and posts the answer to the player as SEEK_POSITION_ADJUSTED.
struct AdPolicyInfo final : public KSDKCounted<KSDKCountedObject> {
    AdPolicyInfo() = default;
    // Keeps a reference to the selector and the timeline; the core outlives the evaluation.
    AdPolicyInfo(MediaPlayerCore* core, Timeline* timeline, AdPolicySelector* selector);
    ~AdPolicyInfo() override;
    AdPolicyInfo(const AdPolicyInfo&) = delete;
    AdPolicyInfo& operator=(const AdPolicyInfo&) = delete;

    // Times are on the played clock (ms). Records the values, asks the selector about the breaks
    // between the current time and the desired position (and the break it lands in), and posts
    // SEEK_POSITION_ADJUSTED with the desired and the adjusted position; breaks the selector
    // chooses play first, in order, then the seek goes on to the desired position. 3 without a
    // core; the event is posted in every other case.
    int32_t evaluate(int32_t period, int32_t policyMode, double desiredPosition, double time);

    AdBreakTimelineItemList* adBreakItems = nullptr;
    AdTimelineItem* adItem = nullptr;
    double currentTime = 0.0;
    double seekToTime = 0.0;
    float rate = 1.0f;
    int32_t mode = int32_t(AdPolicyMode::PLAY);
    int32_t periodIndex = -1;
    void* userData = nullptr;

private:
    // The position the seek goes to first, and the breaks to play on the way (in order).
    double adjust(std::vector<int32_t>* breaksToPlay);

    MediaPlayerCore* m_core = nullptr;
    Timeline* m_timeline = nullptr;
    AdPolicySelector* m_selector = nullptr;
};

// Decides what the player does with ads: the policy of a break about to play (an
// `AdBreakPolicy` value) and of one already watched, the breaks to play when a seek crosses
// several, and the policy when a seek lands inside an ad.
class AdPolicySelector : public KSDKFullObject {
public:
    static constexpr int32_t kIdAdPolicySelector = 98;

    int32_t interfaceId() const override { return kIdAdPolicySelector; }
    virtual int32_t selectPolicyForAdBreak(const AdPolicyInfo& info) = 0;
    // A new list with one reference for the caller, also when the result is not 0.
    virtual int32_t selectAdBreaksToPlay(const AdPolicyInfo& info, AdBreakTimelineItemList** out) = 0;
    virtual int32_t selectPolicyForSeekIntoAd(const AdPolicyInfo& info) = 0;
    virtual int32_t selectWatchedPolicyForAdBreak(const AdPolicyInfo& info) = 0;
};

// The selector a player uses unless its content factory gives another: a break plays the first
// time it is reached and is skipped once watched; of the breaks a seek crosses, the one not
// watched nearest where the seek lands plays; a seek into an ad plays it.
class DefaultAdPolicySelector final : public KSDKCounted<KSDKWithUserData<AdPolicySelector>> {
public:
    static constexpr int32_t AD_POLICY_SELECTOR_DEFAULT = 0;

    // Keeps a reference to the item (null allowed).
    explicit DefaultAdPolicySelector(MediaPlayerItem* item);
    ~DefaultAdPolicySelector() override;
    DefaultAdPolicySelector(const DefaultAdPolicySelector&) = delete;
    DefaultAdPolicySelector& operator=(const DefaultAdPolicySelector&) = delete;

    int32_t queryInterface(int32_t id, void** out) override { return answerFull(id, out, id == kIdAdPolicySelector); }
    int32_t selectPolicyForAdBreak(const AdPolicyInfo& info) override;
    int32_t selectAdBreaksToPlay(const AdPolicyInfo& info, AdBreakTimelineItemList** out) override;
    int32_t selectPolicyForSeekIntoAd(const AdPolicyInfo& info) override;
    int32_t selectWatchedPolicyForAdBreak(const AdPolicyInfo& info) override;
    MediaPlayerItem* item() const { return m_item; }

private:
    MediaPlayerItem* m_item;
};

}  // namespace mediasdk
