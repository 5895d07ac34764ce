// The tracking fragment of a marker cue: the VMAP break entries of a pod cue and the VAST ads of
// an ad cue. Names match exactly, prefixes included; nothing is validated or reported.
#include <cstring>

#include "mediasdk/adsignal/VastParser.h"

namespace mediasdk {

using kernel::UTF8String;

namespace {

bool named(XmlNode* node, const char* name) { return node->name().compareCString(name) == 0; }

XmlNode* firstNamed(XmlNode* node, const char* name) {
    if (node == nullptr) return nullptr;
    for (XmlNode* c = node->firstChild(); c; c = c->nextSibling())
        if (named(c, name)) return c;
    return nullptr;
}

template <typename F>
void eachNamed(XmlNode* node, const char* name, F&& visit) {
    if (node == nullptr) return;
    for (XmlNode* c = node->firstChild(); c; c = c->nextSibling())
        if (named(c, name)) visit(c);
}

void readTracking(XmlNode* trackingEvents, SSAIList<SSAITrackingEvent>* out) {
    eachNamed(trackingEvents, "Tracking", [&](XmlNode* t) {
        out->push_back(std::make_unique<SSAITrackingEvent>(SSAITrackingEvent{t->text(), t->attribute("event")}));
    });
}

std::unique_ptr<SSAIResource> resource(XmlNode* node, UTF8String type) {
    return std::make_unique<SSAIResource>(SSAIResource{node->text(), std::move(type)});
}

}  // namespace

void VastParser::childrenNamed(XmlNode* node, const char* name, std::vector<XmlNode*>* list) {
    eachNamed(node, name, [&](XmlNode* c) { list->push_back(c); });
}

void VastParser::readBreakEntries(XmlDocument& document, SSAIList<SSAITrackingEvent>* entries) {
    XmlNode* root = document.firstChildElement(nullptr);
    eachNamed(root, "AdTrackingFragment", [&](XmlNode* fragment) {
        XmlNode* events =
            firstNamed(firstNamed(firstNamed(fragment, "vmap:VMAP"), "vmap:AdBreak"), "vmap:TrackingEvents");
        eachNamed(events, "vmap:Tracking", [&](XmlNode* t) {
            entries->push_back(
                std::make_unique<SSAITrackingEvent>(SSAITrackingEvent{t->text(), t->attribute("event")}));
        });
    });
}

void VastParser::readVastPart(XmlDocument& document, SSAIMarker* marker) {
    XmlNode* root = document.firstChildElement(nullptr);
    eachNamed(root, "AdTrackingFragment", [&](XmlNode* fragment) {
        m_adElements.clear();
        m_adCursor = 0;
        XmlNode* vast = firstNamed(fragment, "VAST");
        if (vast == nullptr) return;
        childrenNamed(vast, "Ad", &m_adElements);
        readAds(marker);
    });
}

// Each InLine or Wrapper of the Ad at the cursor makes an ad and moves the cursor on, and the Ads
// after it are read before the rest of its children. The walk keeps that order with a stack of
// its own, so a fragment of many Ads needs no deep call stack.
void VastParser::readAds(SSAIMarker* marker) {
    struct Frame {
        XmlNode* next;
    };
    std::vector<Frame> frames;
    if (m_adCursor < m_adElements.size()) frames.push_back({m_adElements[m_adCursor]->firstChild()});
    while (!frames.empty()) {
        XmlNode* child = frames.back().next;
        while (child && !named(child, "Wrapper") && !named(child, "InLine")) child = child->nextSibling();
        if (child == nullptr) {
            frames.pop_back();
            continue;
        }
        frames.back().next = child->nextSibling();
        auto ad = std::make_unique<SSAIAd>();
        ad->isWrapper = named(child, "Wrapper");
        readAdContent(child, ad.get());
        marker->ads.push_back(std::move(ad));
        ++m_adCursor;
        if (m_adCursor < m_adElements.size()) frames.push_back({m_adElements[m_adCursor]->firstChild()});
    }
}

void VastParser::readAdContent(XmlNode* node, SSAIAd* ad) {
    eachNamed(node, "Impression", [&](XmlNode* i) {
        ad->impressions.push_back(std::make_unique<SSAIImpression>(SSAIImpression{i->text()}));
    });
    XmlNode* creatives = firstNamed(node, "Creatives");
    if (creatives == nullptr) return;
    for (XmlNode* c = creatives->firstChild(); c; c = c->nextSibling()) {
        if (c->isText()) continue;
        auto creative = std::make_unique<SSAICreative>();
        for (XmlNode* part = c->firstChild(); part; part = part->nextSibling()) {
            if (named(part, "Linear"))
                creative->linears.push_back(readLinear(part));
            else if (named(part, "CompanionAds"))
                creative->companionAds.push_back(readCompanionAds(part));
        }
        ad->creatives.push_back(std::move(creative));
    }
}

std::unique_ptr<SSAILinear> VastParser::readLinear(XmlNode* node) {
    auto linear = std::make_unique<SSAILinear>();
    linear->kind = SSAILinear::kLinear;
    if (XmlNode* duration = firstNamed(node, "Duration"))
        if (XmlNode* text = duration->firstChild()) linear->durationText = text->name();
    if (XmlNode* clicks = firstNamed(node, "VideoClicks")) {
        auto click = std::make_unique<SSAIVideoClick>();
        if (XmlNode* through = firstNamed(clicks, "ClickThrough")) click->clickThrough = through->text();
        eachNamed(clicks, "ClickTracking", [&](XmlNode* t) { click->clickTracking.push_back(t->text()); });
        linear->clicks.push_back(std::move(click));
    }
    readTracking(firstNamed(node, "TrackingEvents"), &linear->trackingEvents);
    eachNamed(firstNamed(node, "MediaFiles"), "MediaFile",
              [&](XmlNode* m) { linear->resources.push_back(resource(m, UTF8String())); });
    return linear;
}

std::unique_ptr<SSAICompanionAds> VastParser::readCompanionAds(XmlNode* node) {
    auto ads = std::make_unique<SSAICompanionAds>();
    ads->kind = SSAILinear::kCompanionAds;
    eachNamed(node, "Companion", [&](XmlNode* companion) {
        auto click = std::make_unique<SSAIVideoClick>();
        if (XmlNode* through = firstNamed(companion, "CompanionClickThrough")) click->clickThrough = through->text();
        ads->clicks.push_back(std::move(click));
        eachNamed(companion, "CompanionClickTracking", [&](XmlNode* t) {
            auto tracking = std::make_unique<SSAIVideoClick>();
            tracking->clickThrough = t->text();
            ads->clicks.push_back(std::move(tracking));
        });
        readTracking(firstNamed(companion, "TrackingEvents"), &ads->trackingEvents);
        for (XmlNode* r = companion->firstChild(); r; r = r->nextSibling()) {
            if (named(r, "StaticResource")) {
                UTF8String type = r->attribute("creativeType");
                if (type.indexOfCString("image", 0) != uint64_t(-1) && !type.isNull() && type.length() > 0)
                    ads->resources.push_back(resource(r, type));
            } else if (named(r, "IFrameResource")) {
                ads->resources.push_back(resource(r, UTF8String::fromCString("iframe")));
            } else if (named(r, "HTMLResource")) {
                ads->resources.push_back(resource(r, UTF8String::fromCString("text/html")));
            }
        }
    });
    return ads;
}

}  // namespace mediasdk
