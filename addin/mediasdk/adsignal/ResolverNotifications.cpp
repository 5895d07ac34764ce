#include "mediasdk/adsignal/ContentResolver.h"
#include "mediasdk/sdk/KSDK.h"

namespace mediasdk {

namespace {

kernel::UTF8String text(const char* s) { return kernel::UTF8String::fromCString(s); }

Notification* warningWith(int32_t code, Metadata* metadata) {
    auto* notification = new Notification(NotificationType::WARNING, code, metadata);
    notification->addRef();
    metadata->release();
    return notification;
}

Metadata* errorMetadata(int32_t code) {
    KSDK* sdk = nullptr;
    Metadata* metadata = nullptr;
    if (KSDK::getInstance(&sdk) != kSDKSuccess || sdk->createMetadata(&metadata) != kSDKSuccess || metadata == nullptr)
        return nullptr;
    (void)metadata->setValue(text("KSDK_ERROR_CODE"), kernel::UTF8String::fromInt(code));
    (void)metadata->setValue(text("KSDK_ERROR"), text(kSDKErrorName(code)));
    return metadata;
}

}  // namespace

Notification* makeResolverFailure(int32_t code, const char* description) {
    Metadata* metadata = errorMetadata(code);
    if (metadata == nullptr) return nullptr;
    if (description != nullptr && *description != '\0')
        (void)metadata->setValue(text("DESCRIPTION"), text(description));
    return warningWith(code, metadata);
}

Notification* makeAdServerFailure(int32_t serverCode) {
    Metadata* metadata = errorMetadata(kSDKAdResolverFailed);
    if (metadata == nullptr) return nullptr;
    (void)metadata->setValue(text("ZANDREL_ERROR_CODE"), kernel::UTF8String::fromInt(serverCode));
    return warningWith(kSDKAdResolverFailed, metadata);
}

}  // namespace mediasdk
