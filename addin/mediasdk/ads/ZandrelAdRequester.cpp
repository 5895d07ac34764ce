#include "mediasdk/ads/ZandrelAdRequester.h"

#include <cmath>
#include <cstdio>

#include "mediasdk/ads/AdXml.h"
#include "mediasdk/sdk/CountedHold.h"
#include "mediasdk/sdk/MetadataKeys.h"

namespace mediasdk {

using kernel::UTF8String;

namespace {

SdkRef<MetadataInterface> cloneOf(MetadataInterface* source) {
    SdkRef<MetadataInterface> copy;
    if (source) (void)source->clone(copy.slot());
    return copy;
}

}  // namespace

void ZandrelAdRequester::merge(MetadataInterface* target, MetadataInterface* source) {
    if (target == nullptr || source == nullptr) return;
    KSDKStringListSnapshot* keys = nullptr;
    if (source->keySet(&keys) != kSDKSuccess || keys == nullptr) return;
    for (uint32_t i = 0; i < keys->count(); ++i) {
        const UTF8String value = source->getValue((*keys)[i]);
        if (value.length() > 0) (void)target->setValue((*keys)[i], value);
    }
    keys->release();
}

std::string ZandrelAdRequester::timelineEntry(int32_t placementKind, int32_t slotCount, double seconds) {
    std::string entry = "l,";
    if (seconds == -1.0) {
        entry += "*,";
    } else {
        const double rounded = std::trunc(seconds < 0 ? seconds - 0.5 : seconds + 0.5);
        char text[64];
        std::snprintf(text, sizeof text, "%g", rounded);
        entry += std::string(text) + ",";
    }
    entry += slotCount == -1 ? std::string("*") : std::to_string(slotCount);
    entry += ",";
    entry += placementKind == 0 ? "p" : placementKind == 2 ? "t" : "m";
    return entry;
}

void ZandrelAdRequester::requestAds(const AdRequestInputs& settings, MetadataInterface* settingsParameters,
                                    AdRequestSettings* record, MetadataInterface* opportunityParameters) {
    SdkRef<MetadataInterface> parameters;
    if (opportunityParameters) {
        parameters = cloneOf(settingsParameters);
        if (parameters)
            merge(parameters.get(), opportunityParameters);
        else
            parameters = cloneOf(opportunityParameters);
    }
    send(settings, record, parameters ? parameters.get() : settingsParameters);
}

void ZandrelAdRequester::requestTimelineAds(const AdRequestInputs& settings, MetadataInterface* settingsParameters,
                                            AdRequestSettings* record, MetadataInterface* opportunityParameters,
                                            int32_t placementKind, int32_t slotCount, double seconds) {
    SdkRef<MetadataInterface> parameters = cloneOf(settingsParameters);
    if (!parameters) parameters = SdkRef<MetadataInterface>::adopt(held<MetadataInterface>(new Metadata));
    merge(parameters.get(), opportunityParameters);
    const std::string entry = timelineEntry(placementKind, slotCount, seconds);
    (void)parameters->setValue(UTF8String::fromCString(MetadataKeys::ZANDREL_TL_PARAMS_FROM_CUES), adxml::text(entry));
    AdRequestInputs inputs = settings;
    // The settings' own slot descriptions go only with requests without a timeline entry.
    inputs.zandrelTimeline = UTF8String();
    send(inputs, record, parameters.get());
}

void ZandrelAdRequester::send(AdRequestInputs inputs, AdRequestSettings* record, MetadataInterface* parameters) {
    inputs.timeline = UTF8String();
    inputs.parameters.clear();
    if (parameters) {
        KSDKStringListSnapshot* keys = nullptr;
        if (parameters->keySet(&keys) == kSDKSuccess && keys) {
            for (uint32_t i = 0; i < keys->count(); ++i) {
                const UTF8String& key = (*keys)[i];
                if (adxml::equals(key, MetadataKeys::ZANDREL_TL_PARAMS_FROM_CUES))
                    inputs.timeline = parameters->getValue(key);
                else
                    inputs.parameters.emplace_back(key, parameters->getValue(key));
            }
            keys->release();
        }
    }
    // An empty text leaves the workers' User-Agent as it was.
    if (record && m_pool && record->userAgent.length() > 0) m_pool->setUserAgent(record->userAgent);
    // Kept here while the request may expand macros with them.
    m_parameters = SdkRef<MetadataInterface>::adopt(held(parameters));
    if (record) record->macroContext = parameters;
    if (m_context) m_context->setCustomParameters(parameters);
    m_request = SdkRef<ZandrelRequestBuilder>::adopt(
        held(new ZandrelRequestBuilder(inputs, record, m_pool, m_context, m_listener)));
    m_request->send();
}

}  // namespace mediasdk
