#pragma once
// The item's timed metadata from an HLS playlist's subscribed cue tags, read by the HLS tag parser,
// and the opportunities a generator hands over.
#include <vector>

#include "ResolverFixtures.h"
#include "mediasdk/adsignal/OpportunityGenerator.h"
#include "mediasdk/manifest/AttributeTable.h"
#include "mediasdk/manifest/hls/HLSPlaylistListener.h"
#include "mediasdk/manifest/hls/HLSSegment.h"
#include "mediasdk/sdk/MediaPlayerItem.h"
#include "mediasdk/sdk/TimedMetadata.h"

namespace resolvertest {

using namespace mediasdk;

// Turns the parser's cues into the item's timed metadata, timed at the end of the segments
// before them, as the player core does for subscribed tags.
class CueCollector final : public HLSPlaylistListener {
public:
    explicit CueCollector(MediaPlayerItem* item) : m_item(item) {}
    int32_t onVariant(const HLSVariant&) override { return 0; }
    int32_t onMediaGroup(const HLSMediaGroup&) override { return 0; }
    int32_t onIFrameVariant(const HLSVariant&) override { return 0; }
    int32_t onSegment(HLSSegment* s) override {
        s->start = m_end;
        m_end = s->end();
        ++segments;
        delete s;
        return 0;
    }
    int32_t onInitSection(HLSInitSection*) override { return 0; }
    HLSSegment* lastSegment() override { return nullptr; }
    int32_t onCue(AttributeTable* table) override {
        SdkRef<Metadata> attributes = settingsWith(nullptr, "");
        kernel::UTF8String name;
        for (uint32_t i = 0; i < table->count(); ++i) {
            if (table->keyAt(i)->compareCString("_tagName") == 0)
                name = *table->valueAt(i);
            else
                (void)attributes->setValue(*table->keyAt(i), *table->valueAt(i));
        }
        table->release();
        TimedMetadata* cue = TimedMetadata::create(TimedMetadata::kTag, kernel::UTF8String(), name, name,
                                                   attributes.get(), static_cast<double>(m_end / 1000000));
        (void)m_item->addTimedMetadata(cue);
        cue->release();
        return 0;
    }
    void onSubscribedTag(const kernel::UTF8String&) override {}
    void onTargetDuration(int32_t) override {}
    void onEndList() override {}
    void onMediaTime(int64_t) override {}
    void onPlaylistEnd() override {}
    void onParseError() override {}
    int segments = 0;

private:
    MediaPlayerItem* m_item;
    int64_t m_end = 0;
};

// Keeps every opportunity a generator hands over.
class Collect final : public OpportunityGeneratorClient {
public:
    int32_t resolve(Opportunity* o) override {
        o->addRef();
        seen.push_back(SdkRef<Opportunity>::adopt(o));
        return 0;
    }
    std::vector<SdkRef<Opportunity>> seen;
};

}  // namespace resolvertest
