// The tracking fragment of a marker cue: the VMAP break entries of a pod cue and the VAST ads of
// an ad cue. Names match exactly, prefixes included; nothing is validated or reported.
#include <cstring>

#include "mediasdk/adsignal/VastParser.h"

namespace mediasdk {

using kernel::UTF8String;

namespace {

// The wrapper hands out new strings; these keep copies (an absent text reads as the null string).
UTF8String owned(std::unique_ptr<UTF8String> s) { return s ? std::move(*s) : UTF8String(); }
UTF8String textOf(XmlDomNode* node) { return owned(node->text()); }
UTF8String nameOf(XmlDomNode* node) { return owned(node->name()); }
UTF8String attributeOf(XmlDomNode* node, const char* name) { return owned(node->attribute(name)); }

bool named(XmlDomNode* node, const char* name) { return nameOf(node).compareCString(name) == 0; }

XmlDomNode* firstNamed(XmlDomNode* node, const char* name) {
    if (node == nullptr) return nullptr;
    for (XmlDomNode* c = node->firstChild(); c; c = c->nextSibling())
        if (named(c, name)) return c;
    return nullptr;
}

template <typename F>
void eachNamed(XmlDomNode* node, const char* name, F&& visit) {
    if (node == nullptr) return;
    for (XmlDomNode* c = node->firstChild(); c; c = c->nextSibling())
        if (named(c, name)) visit(c);
}

void readTracking(XmlDomNode* trackingEvents, SSAIList<SSAITrackingEvent>* out) {
    eachNamed(trackingEvents, "Tracking", [&](XmlDomNode* t) {
        out->push_back(std::make_unique<SSAITrackingEvent>(SSAITrackingEvent{textOf(t), attributeOf(t, "event")}));
    });
}

std::unique_ptr<SSAIResource> resource(XmlDomNode* node, UTF8String type) {
    return std::make_unique<SSAIResource>(SSAIResource{textOf(node), std::move(type)});
}

}  // namespace

void VastParser::childrenNamed(XmlDomNode* node, const char* name, std::vector<XmlDomNode*>* list) {
    eachNamed(node, name, [&](XmlDomNode* c) { list->push_back(c); });
}

void VastParser::readBreakEntries(XmlDomDocument& document, SSAIList<SSAITrackingEvent>* entries) {
    XmlDomNode* root = document.firstChildElement(nullptr);
    eachNamed(root, "AdTrackingFragment", [&](XmlDomNode* fragment) {
        XmlDomNode* events =
            firstNamed(firstNamed(firstNamed(fragment, "vmap:VMAP"), "vmap:AdBreak"), "vmap:TrackingEvents");
        eachNamed(events, "vmap:Tracking", [&](XmlDomNode* t) {
            entries->push_back(
                std::make_unique<SSAITrackingEvent>(SSAITrackingEvent{textOf(t), attributeOf(t, "event")}));
        });
    });
}

void VastParser::readVastPart(XmlDomDocument& document, SSAIMarker* marker) {
    XmlDomNode* root = document.firstChildElement(nullptr);
    eachNamed(root, "AdTrackingFragment", [&](XmlDomNode* fragment) {
        m_adElements.clear();
        m_adCursor = 0;
        XmlDomNode* vast = firstNamed(fragment, "VAST");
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
        XmlDomNode* next;
    };
    std::vector<Frame> frames;
    if (m_adCursor < m_adElements.size()) frames.push_back({m_adElements[m_adCursor]->firstChild()});
    while (!frames.empty()) {
        XmlDomNode* child = frames.back().next;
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

void VastParser::readAdContent(XmlDomNode* node, SSAIAd* ad) {
    eachNamed(node, "Impression", [&](XmlDomNode* i) {
        ad->impressions.push_back(std::make_unique<SSAIImpression>(SSAIImpression{textOf(i)}));
    });
    XmlDomNode* creatives = firstNamed(node, "Creatives");
    if (creatives == nullptr) return;
    for (XmlDomNode* c = creatives->firstChild(); c; c = c->nextSibling()) {
        if (c->isText()) continue;
        auto creative = std::make_unique<SSAICreative>();
        for (XmlDomNode* part = c->firstChild(); part; part = part->nextSibling()) {
            if (named(part, "Linear"))
                creative->linears.push_back(readLinear(part));
            else if (named(part, "CompanionAds"))
                creative->companionAds.push_back(readCompanionAds(part));
        }
        ad->creatives.push_back(std::move(creative));
    }
}

std::unique_ptr<SSAILinear> VastParser::readLinear(XmlDomNode* node) {
    auto linear = std::make_unique<SSAILinear>();
    linear->kind = SSAILinear::kLinear;
    if (XmlDomNode* duration = firstNamed(node, "Duration"))
        if (XmlDomNode* text = duration->firstChild()) linear->durationText = nameOf(text);
    if (XmlDomNode* clicks = firstNamed(node, "VideoClicks")) {
        auto click = std::make_unique<SSAIVideoClick>();
        if (XmlDomNode* through = firstNamed(clicks, "ClickThrough")) click->clickThrough = textOf(through);
        eachNamed(clicks, "ClickTracking", [&](XmlDomNode* t) { click->clickTracking.push_back(textOf(t)); });
        linear->clicks.push_back(std::move(click));
    }
    readTracking(firstNamed(node, "TrackingEvents"), &linear->trackingEvents);
    eachNamed(firstNamed(node, "MediaFiles"), "MediaFile",
              [&](XmlDomNode* m) { linear->resources.push_back(resource(m, UTF8String())); });
    return linear;
}

std::unique_ptr<SSAICompanionAds> VastParser::readCompanionAds(XmlDomNode* node) {
    auto ads = std::make_unique<SSAICompanionAds>();
    ads->kind = SSAILinear::kCompanionAds;
    eachNamed(node, "Companion", [&](XmlDomNode* companion) {
        auto click = std::make_unique<SSAIVideoClick>();
        if (XmlDomNode* through = firstNamed(companion, "CompanionClickThrough")) click->clickThrough = textOf(through);
        ads->clicks.push_back(std::move(click));
        eachNamed(companion, "CompanionClickTracking", [&](XmlDomNode* t) {
            auto tracking = std::make_unique<SSAIVideoClick>();
            tracking->clickThrough = textOf(t);
            ads->clicks.push_back(std::move(tracking));
        });
        readTracking(firstNamed(companion, "TrackingEvents"), &ads->trackingEvents);
        for (XmlDomNode* r = companion->firstChild(); r; r = r->nextSibling()) {
            if (named(r, "StaticResource")) {
                UTF8String type = attributeOf(r, "creativeType");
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
