#pragma once

#include <memory>
#include <string>
#include <vector>

#include "mediasdk/manifest/AttributeTable.h"
#include "mediasdk/manifest/hls/HLSMediaGroup.h"
#include "mediasdk/manifest/hls/HLSPlaylistListener.h"
#include "mediasdk/manifest/hls/HLSSegment.h"

using namespace mediasdk;

// Keeps what the parser reports; segments get consecutive start times as a profile gives them.
struct RecordingListener : HLSPlaylistListener {
    struct Cue {
        std::string tagName;
        std::vector<std::pair<std::string, std::string>> pairs;
    };
    static std::string str(const kernel::UTF8String& s) { return std::string(s.c_str(), size_t(s.length())); }

    int32_t onVariant(const HLSVariant& v) override {
        variants.push_back(v);
        return 0;
    }
    int32_t onMediaGroup(const HLSMediaGroup& g) override {
        groups.push_back(g);
        return 0;
    }
    int32_t onIFrameVariant(const HLSVariant& v) override {
        iframeVariants.push_back(v);
        return 0;
    }
    int32_t onSegment(HLSSegment* s) override {
        std::unique_ptr<HLSSegment> owned(s);
        if (segmentStatus != 0) return segmentStatus;
        s->start = segments.empty() ? 0 : segments.back()->end();
        segments.push_back(std::move(owned));
        return 0;
    }
    int32_t onInitSection(HLSInitSection* section) override {
        inits.emplace_back(section);
        return 0;
    }
    HLSSegment* lastSegment() override { return segments.empty() ? nullptr : segments.back().get(); }
    int32_t onCue(AttributeTable* table) override {
        Cue cue;
        for (uint32_t i = 0; i < table->count(); ++i) {
            const std::string key = str(*table->keyAt(i));
            if (key == "_tagName")
                cue.tagName = str(*table->valueAt(i));
            else
                cue.pairs.emplace_back(key, str(*table->valueAt(i)));
        }
        cues.push_back(cue);
        table->release();
        return 0;
    }
    void onSubscribedTag(const kernel::UTF8String& line) override { subscribed.push_back(str(line)); }
    void onTargetDuration(int32_t ms) override { targetDurations.push_back(ms); }
    void onEndList() override { ++endLists; }
    void onMediaTime(int64_t t) override { mediaTimes.push_back(t); }
    void onPlaylistEnd() override { ++playlistEnds; }
    void onParseError() override { ++parseErrors; }

    // The value of a cue's attribute, or "<none>".
    static std::string attribute(const Cue& cue, const std::string& key) {
        for (const auto& [k, v] : cue.pairs)
            if (k == key) return v;
        return "<none>";
    }

    int32_t segmentStatus = 0;
    std::vector<HLSVariant> variants;
    std::vector<HLSVariant> iframeVariants;
    std::vector<HLSMediaGroup> groups;
    std::vector<std::unique_ptr<HLSSegment>> segments;
    std::vector<std::unique_ptr<HLSInitSection>> inits;
    std::vector<Cue> cues;
    std::vector<std::string> subscribed;
    std::vector<int32_t> targetDurations;
    std::vector<int64_t> mediaTimes;
    int endLists = 0;
    int playlistEnds = 0;
    int parseErrors = 0;
};
