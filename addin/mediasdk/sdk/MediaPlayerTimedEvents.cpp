// Timed events of a player core: named spans of its work, nested per thread and posted in the
// order they began.
#include <algorithm>

#include "mediasdk/sdk/KSDK.h"
#include "mediasdk/sdk/KSDKEventClasses.h"
#include "mediasdk/sdk/MediaPlayerCore.h"

namespace mediasdk {

struct MediaPlayerCore::TimedEventRecord {
    kernel::UTF8String name;
    kernel::UTF8String description;
    std::thread::id thread;
    double duration = 0.0;
    double childrenDuration = 0.0;
    double time = 0.0;
    bool ended = false;
    std::shared_ptr<TimedEventRecord> parent;
    // Once posted, what the children that end later name as their parent.
    SdkRef<TimedEvent> posted;
};

MediaPlayerCore::TimedEventRecord* MediaPlayerCore::beginTimedEvent(const char* name, const char* description,
                                                                    int64_t timestampNs) {
    auto record = std::make_shared<TimedEventRecord>();
    if (const KSDK* root = KSDK::existingInstance()) record->time = root->toSdkTime(timestampNs);
    record->name = kernel::UTF8String::fromCString(name ? name : "");
    record->description = kernel::UTF8String::fromCString(description ? description : "");
    record->thread = std::this_thread::get_id();
    kernel::MutexLocker lock(&m_timedEventLock);
    auto open = std::find_if(m_timedEventsByThread.begin(), m_timedEventsByThread.end(),
                             [&](const auto& entry) { return entry.first == record->thread; });
    if (open != m_timedEventsByThread.end()) {
        record->parent = open->second;
        open->second = record;
    } else {
        m_timedEventsByThread.emplace_back(record->thread, record);
    }
    m_openTimedEvents.push_back(record);
    return record.get();
}

void MediaPlayerCore::endTimedEvent(TimedEventRecord* event, int64_t elapsedNs) {
    if (event == nullptr) return;
    kernel::MutexLocker lock(&m_timedEventLock);
    event->duration = double(elapsedNs) * 1e-6;
    event->ended = true;
    if (event->parent) event->parent->childrenDuration += event->duration;
    auto open = std::find_if(m_timedEventsByThread.begin(), m_timedEventsByThread.end(),
                             [&](const auto& entry) { return entry.first == event->thread; });
    if (open != m_timedEventsByThread.end() && open->second.get() == event) {
        if (event->parent)
            open->second = event->parent;
        else
            m_timedEventsByThread.erase(open);
    }
    // Post every ended event at the head; ids follow the order of beginning. Posting only queues
    // the event (the queue's lock is a leaf), so the order holds across threads.
    while (!m_openTimedEvents.empty() && m_openTimedEvents.front()->ended) {
        std::shared_ptr<TimedEventRecord> head = m_openTimedEvents.front();
        m_openTimedEvents.erase(m_openTimedEvents.begin());
        const int32_t id = m_timedEventCounter.fetch_add(1);
        KSDKCountedObject* parent = head->parent ? head->parent->posted.get() : nullptr;
        auto* posted = new TimedEvent(kTimedEvent, m_owner, head->name, head->description, head->duration,
                                      head->childrenDuration, id, parent, head->time);
        head->posted = holdReference(posted);
        // A parent is needed only until its last child is posted.
        head->parent.reset();
        post(posted);
    }
}

}  // namespace mediasdk
