#include "mediasdk/ads/ZandrelResponseHead.h"

#include "mediasdk/ads/ZandrelTrackingEventNames.h"
#include "mediasdk/sdk/CountedHold.h"

namespace mediasdk {

using kernel::UTF8String;

namespace {
// findSubmission's answer for a name that is no tracking event.
constexpr int32_t kUnknownEventName = 15;
}  // namespace

ZandrelResponseHead::ZandrelResponseHead(ZandrelRequestContext* context)
    : submissions(held(new KSDKValueList<ZandrelSubmission>)), stateData(held(new adxml::StringMap)), context(context) {
}

ZandrelResponseHead::~ZandrelResponseHead() {
    drop(stateData);
    drop(submissions);
}

int32_t ZandrelResponseHead::parse(AdNetworkWorkerPool* pool, XmlDomNode* smil) {
    XmlDomNode* head = adxml::firstChildNamed(smil, "head");
    XmlDomNode* state = adxml::firstChildNamed(head, "state");
    XmlDomNode* data = adxml::firstChildNamed(state, "data");
    if (data == nullptr) return kSDKIllegalState;
    adxml::ElementList values;
    adxml::collectChildren(data, &values);
    for (uint32_t i = 0; i < values.count(); ++i) {
        if (values[i]->isText()) continue;
        const UTF8String name = adxml::elementName(values[i]);
        std::unique_ptr<UTF8String> text = values[i]->text();
        if (name.length() == 0 || !text) continue;
        if (context) {
            UTF8String* fields[] = {&context->cid, &context->uid, &context->t, &context->s, &context->l};
            const char* names[] = {"cid", "uid", "t", "s", "l"};
            for (int f = 0; f < 5; ++f)
                if (adxml::equals(name, names[f])) *fields[f] = *text;
        }
        adxml::putString(stateData, name, *text);
    }
    adxml::ElementList forms;
    adxml::childElementsNamed(head, "submission", &forms);
    for (uint32_t i = 0; i < forms.count(); ++i) {
        const ZandrelSubmission built(pool, context, adxml::attributeValue(forms[i], "id"),
                                      adxml::attributeValue(forms[i], "action"),
                                      adxml::attributeValue(forms[i], "method"));
        (void)submissions->append(built);
    }
    return kSDKSuccess;
}

int32_t ZandrelResponseHead::findSubmission(const UTF8String& eventName, ZandrelSubmission* out) const {
    const int32_t type = trackingEventType(eventName);
    if (type == kTrackUnknown) return kUnknownEventName;
    for (uint32_t i = 0; i < submissions->count(); ++i) {
        if ((*submissions)[i].eventType != type) continue;
        if (out) *out = (*submissions)[i];
        return kSDKSuccess;
    }
    return kSDKDataNotAvailable;
}

int32_t ZandrelResponseHead::getStateData(adxml::StringMap** inOut) {
    assignCounted(inOut, stateData);
    return kSDKSuccess;
}

}  // namespace mediasdk
