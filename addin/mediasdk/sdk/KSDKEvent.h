#pragma once

#include <cstdint>

#include "mediasdk/sdk/KSDKObject.h"

namespace mediasdk {

class KSDKEventDispatcher;

// Event types (the script names in upper case with underscores): public 100-135, internal 136-183 (the SDK's modules to
// each other), user events from 10000; -1 is the listeners' wildcard.
enum KSDKEventType : int32_t {
    kFirstEvent = 100,
    kAdBreakStarted = 101,
    kAdBreakCompleted = 102,
    kAdBreakSkipped = 103,
    kAdClick = 104,
    kAdStarted = 105,
    kAdProgress = 106,
    kAdCompleted = 107,
    kBufferingBegin = 108,
    kBufferingEnd = 109,
    kLoadInformationAvailable = 111,
    kItemCreated = 112,
    kItemUpdated = 113,
    kCaptionsUpdated = 114,
    kAudioUpdated = 115,
    kPlaybackRangeUpdated = 116,
    kMasterUpdated = 117,
    kStatusChanged = 118,
    kRateSelected = 119,
    kRatePlaying = 120,
    kProfileChanged = 121,
    kReservationReached = 122,
    kSeekPositionAdjusted = 123,
    kSeekBegin = 124,
    kSeekEnd = 125,
    kSizeAvailable = 126,
    kTimeChanged = 127,
    kTimedMetadataAvailable = 128,
    kTimelineUpdated = 129,
    kPlayStart = 130,
    kOperationFailed = 131,
    kTimedMetadataInBackground = 132,
    kTimedEvent = 133,
    kBufferPrepared = 134,
    kAdResolutionComplete = 135,
    kLastEvent = 135,
    kFirstUserEvent = 10000,
};

constexpr int32_t kAllEventWildcard = -1;

// What can be an event's target: a counted object that names its dispatcher.
class KSDKEventTargetInterface : public KSDKFullObject {
public:
    // The target's dispatcher with a new reference, or null. 0.
    virtual int32_t getEventDispatcher(KSDKEventDispatcher** out) = 0;
};

// The statuses of a media player (what the queue's flush reads of a target answering 29).
enum class MediaPlayerStatus : int32_t {
    IDLE = 0,
    INITIALIZING = 1,
    INITIALIZED = 2,
    PREPARING = 3,
    PREPARED = 4,
    PLAYING = 5,
    PAUSED = 6,
    SEEKING = 7,
    COMPLETED = 8,
    ERROR = 9,
    RELEASED = 10,
    SUSPENDED = 11,
};

// The face a media player answers on id 29.
class MediaPlayerStatusSource : public KSDKCountedObject {
public:
    virtual int32_t status() = 0;
};

// An event: a type and a counted target, stamped with the SDK clock when made (0 without a root).
// Event classes answer 2, 13 and 34, and derived classes also their own id.
class KSDKEvent : public KSDKCounted<KSDKWithUserData<KSDKFullObject>> {
public:
    KSDKEvent(int32_t type, KSDKEventTargetInterface* target);
    ~KSDKEvent() override;
    KSDKEvent(const KSDKEvent&) = delete;
    KSDKEvent& operator=(const KSDKEvent&) = delete;

    int32_t queryInterface(int32_t id, void** out) override { return answerFull(id, out, answersId(id)); }
    int32_t interfaceId() const override { return kIdEvent; }

    int32_t type() const { return m_type; }
    KSDKEventTargetInterface* target() const { return m_target; }
    double postedTime() const { return m_postedTime; }

protected:
    virtual bool answersId(int32_t id) const { return id == kIdEvent; }

private:
    int32_t m_type;
    KSDKEventTargetInterface* m_target;
    double m_postedTime = 0.0;
};

// A listener record, owned by the dispatcher once added.
class KSDKEventListener {
public:
    explicit KSDKEventListener(int32_t type) : m_type(type) {}
    virtual ~KSDKEventListener() = default;
    virtual void onEvent(KSDKEvent* event) = 0;
    virtual bool matches(const KSDKEventListener* key) const = 0;
    int32_t type() const { return m_type; }

private:
    int32_t m_type;
};

// The native listener: calls a member function of its owner. Matches a key of the same kind
// with the same type, owner and member function.
template <typename Owner>
class KSDKMemberListener final : public KSDKEventListener {
public:
    using Member = void (Owner::*)(KSDKEvent*);
    KSDKMemberListener(int32_t type, Owner* owner, Member member)
        : KSDKEventListener(type), m_owner(owner), m_member(member) {}

    void onEvent(KSDKEvent* event) override { (m_owner->*m_member)(event); }
    bool matches(const KSDKEventListener* key) const override {
        const auto* other = dynamic_cast<const KSDKMemberListener*>(key);
        return other && other->type() == type() && other->m_owner == m_owner && other->m_member == m_member;
    }

private:
    Owner* m_owner;
    Member m_member;
};

}  // namespace mediasdk
