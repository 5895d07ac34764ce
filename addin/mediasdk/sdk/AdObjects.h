#pragma once

#include "mediasdk/kernel/UTF8String.h"
#include "mediasdk/sdk/KSDKObject.h"

namespace mediasdk {

// The least of the SDK's ad model that the server-side tracker makes: an ad with its id and
// duration, and an ad break, both inserted by the server.
enum AdInsertionType : int32_t { SERVER_INSERTED = 0 };

class Ad final : public SdkCounted<KSDKObject> {
public:
    Ad(const kernel::UTF8String& id, double durationMs) : m_id(id), m_durationMs(durationMs) {}
    int32_t queryInterface(int32_t id, void** out) override {
        return answerQuery(out, id == kIdQueryable || id == kIdScriptVisible, this);
    }
    int32_t interfaceId() const override { return kIdQueryable; }
    const kernel::UTF8String& id() const { return m_id; }
    double duration() const { return m_durationMs; }
    int32_t insertionType() const { return SERVER_INSERTED; }

private:
    kernel::UTF8String m_id;
    double m_durationMs;
};

class AdBreak final : public SdkCounted<KSDKObject> {
public:
    int32_t queryInterface(int32_t id, void** out) override {
        return answerQuery(out, id == kIdQueryable || id == kIdScriptVisible, this);
    }
    int32_t interfaceId() const override { return kIdQueryable; }
    int32_t insertionType() const { return SERVER_INSERTED; }
};

namespace KSDK {
// A linear, server-inserted ad with a blank primary asset, with one reference for the caller.
int32_t createAd(const kernel::UTF8String& id, double durationMs, Ad** out);
// A server-inserted break without ads, with one reference for the caller.
int32_t createAdBreakEx(AdBreak** out);
}  // namespace KSDK

}  // namespace mediasdk
