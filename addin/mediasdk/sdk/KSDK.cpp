#include "mediasdk/sdk/KSDK.h"

#include <atomic>
#include <mutex>

#include "mediasdk/engine/MediaEngine.h"
#include "mediasdk/kernel/IKernel.h"
#include "mediasdk/sdk/SignallingFactories.h"

namespace mediasdk {

using kernel::UTF8String;

namespace {

std::mutex gRootLock;
std::atomic<KSDK*> gRoot{nullptr};

int64_t monotonicNow() {
    int64_t now = 0;
    if (kernel::IKernel* k = kernel::getKernel()) k->monotonicNow(&now);
    return now;
}

template <typename T>
int32_t handOut(T* object, T** out) {
    if (out == nullptr) {
        delete object;
        return kSDKNullPointer;
    }
    object->addRef();
    *out = object;
    return kSDKSuccess;
}

}  // namespace

int32_t KSDK::getInstance(KSDK** out) {
    KSDK* root = gRoot.load(std::memory_order_acquire);
    if (root == nullptr) {
        std::lock_guard<std::mutex> hold(gRootLock);
        root = gRoot.load(std::memory_order_relaxed);
        if (root == nullptr) {
            if (kernel::getKernel() == nullptr) kernel::startup(0, nullptr, nullptr);
            root = new KSDK;
            gRoot.store(root, std::memory_order_release);
        }
    }
    if (out) *out = root;
    return root ? kSDKSuccess : kSDKCreationFailed;
}

KSDK* KSDK::existingInstance() { return gRoot.load(std::memory_order_acquire); }

KSDK::KSDK() : m_engine(MediaEngine::instance()), m_creationTime(monotonicNow()) {}

KSDK::~KSDK() {
    if (SignallingFactories* factories = signallingFactories()) factories->rootDestroyed();
    if (m_engine) {
        m_engine->setFlags(0);
        m_engine->release();
    }
    (void)MetadataFactory::destroyExisting();
    KSDK* self = this;
    gRoot.compare_exchange_strong(self, nullptr);
    if (m_applicationInformation) m_applicationInformation->release();
    if (m_deviceInformation) m_deviceInformation->release();
}

int32_t KSDK::queryInterface(int32_t id, void** out) {
    if (id == kIdUserDataObject) return answerQuery(out, true, static_cast<KSDKUserDataObject*>(this));
    return answerQuery(out, id == kIdKSDK || id == kIdProcessWide || id == kIdKSDKClass,
                       static_cast<KSDKObject*>(this));
}

int32_t KSDK::destroy() {
    {
        std::lock_guard<std::mutex> hold(gRootLock);
        if (gRoot.load() == nullptr) return kSDKIllegalState;
    }
    delete this;
    return kSDKSuccess;
}

int32_t KSDK::createMetadata(Metadata** out) {
    MetadataFactory* factory = nullptr;
    if (MetadataFactory::getInstance(&factory) != kSDKSuccess) return kSDKIllegalState;
    return factory->createMetadata(out);
}

int32_t KSDK::createAd(const UTF8String& id, int32_t adType, bool isCustomAd, const AdAsset& primaryAsset,
                       KSDKCountedObject* companionAssets, double duration, KSDKCountedObject* tracker,
                       int32_t adInsertionType, bool isClickable, bool isVPAIDAd, Ad** out) {
    return handOut(new Ad(id, adType, isCustomAd, primaryAsset, companionAssets, duration, tracker, adInsertionType,
                          isClickable, isVPAIDAd),
                   out);
}

int32_t KSDK::createAdBreak(AdList* ads, KSDKCountedObject* tracker, AdBreak** out) {
    return createAdBreakEx(ads, tracker, int32_t(AdInsertionType::CLIENT_INSERTED), out);
}

int32_t KSDK::createAdBreakEx(AdList* ads, KSDKCountedObject* tracker, int32_t insertionType, AdBreak** out) {
    return handOut(new AdBreak(ads, tracker, insertionType), out);
}

UTF8String KSDK::kSDKErrorToString(int32_t code) const { return UTF8String::fromCString(kSDKErrorName(code)); }

UTF8String KSDK::engineResultToString(int32_t code) const { return UTF8String::fromCString(engineResultName(code)); }

int32_t KSDK::setDeviceInformation(KSDKCountedObject* info) {
    assignCounted(&m_deviceInformation, info);
    return kSDKSuccess;
}

int32_t KSDK::getDeviceInformation(KSDKCountedObject** out) {
    if (out == nullptr) return kSDKNullPointer;
    if (m_deviceInformation == nullptr) return kSDKDataNotAvailable;
    m_deviceInformation->addRef();
    *out = m_deviceInformation;
    return kSDKSuccess;
}

int32_t KSDK::setApplicationInformation(ApplicationInformation* info) {
    assignCounted(&m_applicationInformation, info);
    return kSDKSuccess;
}

int32_t KSDK::getApplicationInformation(ApplicationInformation** out) {
    if (out == nullptr) return kSDKNullPointer;
    if (m_applicationInformation == nullptr) return kSDKDataNotAvailable;
    m_applicationInformation->addRef();
    *out = m_applicationInformation;
    return kSDKSuccess;
}

double KSDK::currentTime() const { return toSdkTime(monotonicNow()); }

void KSDK::setLocalStoragePath(const UTF8String& path) {
    if (m_localStoragePath.length() == 0) m_localStoragePath = path;
}

}  // namespace mediasdk
