#include "mediasdk/ads/ZandrelAdResponse.h"

#include "mediasdk/ads/ZandrelTrackingEventNames.h"
#include "mediasdk/sdk/CountedHold.h"

namespace mediasdk {

using kernel::UTF8String;

namespace {

constexpr const char* kAdUrnPrefix = "urn:ad:";
constexpr size_t kAdUrnPrefixLength = 7;

}  // namespace

ZandrelAdResponse::ZandrelAdResponse()
    : m_ads(held(new KSDKHashTable<ZandrelAd*>)), m_linearBreaks(held(new AdBreakList)),
      m_nonlinearBreaks(held(new AdBreakList)), m_pendingRefs(new PendingRefs) {}

ZandrelAdResponse::~ZandrelAdResponse() {
    destroyDocument();
    drop(m_head);
    delete m_pendingRefs;
    drop(m_linearBreaks);
    drop(m_nonlinearBreaks);
    drop(m_ads);
}

void ZandrelAdResponse::destroyDocument() {
    if (m_document) XmlDomDocument::destroy(m_document);
    m_document = nullptr;
    m_root = nullptr;
}

int32_t ZandrelAdResponse::parse(AdNetworkWorkerPool* loader, ZandrelRequestContext* context, const UTF8String& text) {
    m_loader = loader;
    destroyDocument();
    if (text.length() > kMaxTextBytes) return kRefused;
    m_document = XmlDomDocument::create();
    if (m_document->parse(text) != 0) {
        destroyDocument();
        return kRefused;
    }
    m_root = m_document->firstChildElement("");
    if (m_root == nullptr) {
        destroyDocument();
        return kRefused;
    }
    if (!adxml::equals(adxml::elementName(m_root), "response")) return kWrongRoot;
    if (!adxml::equals(adxml::attributeValue(m_root, "version"), "1.4")) {
        destroyDocument();
        return kWrongVersion;
    }
    XmlDomNode* smil = adxml::firstChildNamed(m_root, "smil");
    if (adxml::firstChildNamed(m_root, "error") || smil == nullptr) {
        destroyDocument();
        return kRefused;
    }
    ZandrelResponseHead* head = held(new ZandrelResponseHead(context));
    drop(m_head);
    m_head = head;
    (void)m_head->parse(loader, smil);

    adxml::ElementList adElements;
    adxml::childElementsNamed(m_root, "ad", &adElements);
    for (uint32_t i = 0; i < adElements.count() && i < kMaxAds; ++i) {
        SdkRef<ZandrelAd> ad = SdkRef<ZandrelAd>::adopt(held(new ZandrelAd));
        (void)ad->parse(loader, context, adElements[i]);
        addPodProgress(ad.get(), nullptr);
        (void)m_ads->put(ad->id, ad.get());
    }
    const int32_t result = parseBody(smil, context);
    destroyDocument();
    return result;
}

void ZandrelAdResponse::addPodProgress(ZandrelAdElement* ad, ZandrelAdBreak* adBreak) const {
    auto* record = new ZandrelSubmission;
    record->eventType = kTrackUnknown;
    if (m_head) (void)m_head->findSubmission(UTF8String::fromCString("podprogress"), record);
    if (ad)
        ad->addTrackingUrl(record, kTrackPodProgress);
    else if (adBreak)
        adBreak->addTrackingUrl(record, kTrackPodProgress);
    else
        delete record;
}

ZandrelAdBreak* ZandrelAdResponse::makeBreak(int32_t nonlinear, ZandrelRequestContext* context, int32_t index,
                                             double position) {
    auto* made = held(new ZandrelAdBreak(nonlinear, context));
    made->index = index;
    made->position = position;
    return made;
}

int32_t ZandrelAdResponse::parseBody(XmlDomNode* smil, ZandrelRequestContext* context) {
    XmlDomNode* body = adxml::firstChildNamed(smil, "body");
    if (body == nullptr) return kRefused;
    adxml::ElementList seqs;
    adxml::childElementsNamed(body, "seq", &seqs);
    const int32_t kind = context ? context->requestKind : ZandrelRequestContext::kPreRoll;
    ZandrelAdBreak* current = nullptr;  // held by one of the break lists
    int32_t nonlinearCount = 0;
    double position = 0;
    for (uint32_t i = 0; i < seqs.count() && i < kMaxSlots; ++i) {
        SdkRef<ResponsePlacement> slot = SdkRef<ResponsePlacement>::adopt(parseSlot(seqs[i]));
        if (!slot) continue;
        if (kind == ZandrelRequestContext::kMidRoll && slot->placementType != ResponsePlacement::kMid) continue;
        if (kind == ZandrelRequestContext::kPostRoll && slot->placementType != ResponsePlacement::kPost) continue;
        if (current == nullptr || current->nonlinear != slot->nonlinear) {
            if (i == 0 && slot->nonlinear) {
                SdkRef<ZandrelAdBreak> lead = SdkRef<ZandrelAdBreak>::adopt(makeBreak(0, context, nonlinearCount, 0));
                if (m_linearBreaks->appendElement(lead.get())) current = lead.get();
            }
            SdkRef<ZandrelAdBreak> made =
                SdkRef<ZandrelAdBreak>::adopt(makeBreak(slot->nonlinear, context, nonlinearCount, position));
            bool stored;
            if (slot->nonlinear) {
                stored = m_nonlinearBreaks->appendElement(made.get());
                ++nonlinearCount;
            } else {
                if (!(kind == ZandrelRequestContext::kPreRoll && slot->placementType != ResponsePlacement::kPre))
                    addPodProgress(nullptr, made.get());
                stored = m_linearBreaks->appendElement(made.get());
            }
            if (!stored) continue;
            current = made.get();
        }
        if (slot->nonlinear) position += slot->duration;
        (void)current->addSlot(slot.get());
    }
    m_pendingRefs->forEach([&](ZandrelAdRef* const& ref, const UTF8String& id) { linkAdRef(ref, id); });
    m_pendingRefs->clear();
    return kParsed;
}

ResponsePlacement* ZandrelAdResponse::parseSlot(XmlDomNode* seq) {
    adxml::ElementList metas;
    adxml::childElementsNamed(seq, "meta", &metas);
    if (metas.count() == 0) return nullptr;
    const UTF8String ctype = adxml::metaContent(metas, "ctype");
    int32_t nonlinear;
    if (adxml::equals(ctype, "linear"))
        nonlinear = 0;
    else if (adxml::equals(ctype, "nonlinear"))
        nonlinear = 1;
    else
        return nullptr;
    const UTF8String ptype = adxml::metaContent(metas, "ptype");
    int32_t placement = ResponsePlacement::kOther;
    if (adxml::equals(ptype, "p"))
        placement = ResponsePlacement::kPre;
    else if (adxml::equals(ptype, "m"))
        placement = ResponsePlacement::kMid;
    else if (adxml::equals(ptype, "t"))
        placement = ResponsePlacement::kPost;
    auto* slot = held(new ResponsePlacement(nonlinear, placement));
    slot->setHead(m_head);
    slot->duration = slot->maxDuration = adxml::leadingInt(adxml::metaContent(metas, "dur"));
    const UTF8String maxDur = adxml::metaContent(metas, "max-dur");
    if (maxDur.length() > 0) slot->maxDuration = adxml::leadingInt(maxDur);
    slot->count = adxml::leadingInt(adxml::metaContent(metas, "count"));
    const UTF8String maxCount = adxml::metaContent(metas, "max-count");
    if (maxCount.length() > 0) slot->count = adxml::leadingInt(maxCount);
    const UTF8String creativeMax = adxml::metaContent(metas, "creativemaxdur");
    if (creativeMax.length() > 0) slot->creativeMaxDuration = adxml::leadingInt(creativeMax);
    const UTF8String creativeMin = adxml::metaContent(metas, "creativemindur");
    if (creativeMin.length() > 0) slot->creativeMinDuration = adxml::leadingInt(creativeMin);
    adxml::ElementList setValues;
    adxml::childElementsNamed(seq, "setvalue", &setValues);
    if (setValues.count() > 0) {
        drop(slot->setValues);
        slot->setValues = readSetValues(setValues);
    }
    if (XmlDomNode* send = adxml::firstChildNamed(seq, "send")) {
        const UTF8String submission = adxml::attributeValue(send, "submission");
        if (submission.length() > 0) slot->submission = submission;
    }
    adxml::ElementList pars;
    adxml::childElementsNamed(seq, "par", &pars);
    for (uint32_t i = 0; i < pars.count(); ++i) {
        SdkRef<ZandrelSlotPar> group = SdkRef<ZandrelSlotPar>::adopt(parseSlotPar(pars[i], slot));
        if (group) (void)slot->pars->appendElement(group.get());
    }
    return slot;
}

ZandrelSlotPar* ZandrelAdResponse::parseSlotPar(XmlDomNode* par, ResponsePlacement* slot) {
    adxml::ElementList metas;
    adxml::childElementsNamed(par, "meta", &metas);
    if (metas.count() == 0) return nullptr;
    auto* group = held(new ZandrelSlotPar(slot->nonlinear));
    group->priority = adxml::leadingInt(adxml::metaContent(metas, "priority"));
    adxml::ElementList setValues;
    adxml::childElementsNamed(par, "setvalue", &setValues);
    if (setValues.count() > 0) group->setValues = readSetValues(setValues);
    adxml::ElementList refs;
    adxml::childElementsNamed(par, "ref", &refs);
    for (uint32_t i = 0; i < refs.count(); ++i) {
        SdkRef<ZandrelAdRef> ref = SdkRef<ZandrelAdRef>::adopt(parseAdRef(refs[i], slot->nonlinear));
        (void)group->refs->appendElement(ref.get());
    }
    return group;
}

adxml::StringMap* ZandrelAdResponse::readSetValues(const adxml::ElementList& elements) {
    auto* map = held(new adxml::StringMap);
    for (uint32_t i = 0; i < elements.count(); ++i) {
        const UTF8String ref = adxml::attributeValue(elements[i], "ref");
        const UTF8String value = adxml::attributeValue(elements[i], "value");
        if (ref.length() > 0 && value.length() > 0) adxml::putString(map, ref, value);
    }
    return map;
}

ZandrelAdRef* ZandrelAdResponse::parseAdRef(XmlDomNode* element, int32_t nonlinear) {
    auto* ref = held(new ZandrelAdRef(nonlinear));
    const UTF8String src = adxml::attributeValue(element, "src");
    const std::string_view v = adxml::view(src);
    if (v.substr(0, kAdUrnPrefixLength) != kAdUrnPrefix) return ref;
    const std::string_view rest = v.substr(kAdUrnPrefixLength);
    const size_t hash = rest.find('#');
    UTF8String id = adxml::text(rest);
    if (hash != std::string_view::npos) {
        id = adxml::text(rest.substr(0, hash));
        ref->groupName = adxml::text(rest.substr(hash + 1));
    }
    (void)m_pendingRefs->put(ref, id);
    return ref;
}

void ZandrelAdResponse::linkAdRef(ZandrelAdRef* ref, const UTF8String& id) {
    if (id.length() == 0) return;
    ZandrelAd* const* ad = m_ads->find(id);
    if (ad == nullptr) return;
    assignCounted(&ref->ad, *ad);
    (*ad)->copyParGroupCreatives(ref->groupName, &ref->creatives);
    ref->selectCreatives();
}

void ZandrelAdResponse::linearBreaks(int32_t nonlinear, AdBreakListSnapshot** out) const {
    AdBreakList matching;
    for (uint32_t i = 0; i < m_linearBreaks->count(); ++i)
        if ((*m_linearBreaks)[i]->nonlinear == nonlinear) (void)matching.appendElement((*m_linearBreaks)[i]);
    AdBreakListSnapshot::take(&matching, out);
}

AdBreakList* ZandrelAdResponse::replaceLinearBreaks(AdBreakList* list) {
    m_linearBreaks->releaseAll();
    for (uint32_t i = 0; list && i < list->count(); ++i) (void)m_linearBreaks->appendElement((*list)[i]);
    return list;
}

}  // namespace mediasdk
