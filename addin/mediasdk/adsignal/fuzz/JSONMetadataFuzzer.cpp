// Arbitrary text as JSON ad metadata: read into a tree, and resolved for each kind of opportunity.
#include <cstddef>
#include <cstdint>
#include <string>

#include "mediasdk/adsignal/JSONMetadataNode.h"
#include "mediasdk/adsignal/JSONMetadataResolver.h"
#include "mediasdk/sdk/KSDK.h"

using namespace mediasdk;

namespace {

class NullClient final : public KSDKCounted<ContentResolverClient> {
public:
    int32_t process(TimelineOperationList*) override { return 0; }
    int32_t notifyCompleted(Opportunity*) override { return 0; }
    int32_t notifyFailed(Opportunity*, Notification*) override { return 0; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    JSONMetadataTree tree;
    (void)tree.parse(reinterpret_cast<const char*>(data), size);

    KSDK* sdk = nullptr;
    if (KSDK::getInstance(&sdk) != kSDKSuccess) return 0;
    auto* item = new MediaPlayerItem(nullptr, MediaResource(), 1, nullptr);
    item->addRef();
    auto* client = new NullClient;
    client->addRef();
    auto* resolver = new JSONMetadataResolver;
    resolver->addRef();
    (void)resolver->configure(item, client);
    Metadata* settings = nullptr;
    (void)sdk->createMetadata(&settings);
    (void)settings->setValue(kernel::UTF8String::fromCString("json_metadata"),
                             kernel::UTF8String(size, reinterpret_cast<const char*>(data)));
    for (int32_t type = 0; type < 5; ++type) {
        Opportunity* o = nullptr;
        (void)sdk->createOpportunity(kernel::UTF8String::fromCString("f"), Placement(type, 1000, 60000, 0), settings,
                                     nullptr, &o);
        (void)resolver->resolve(o);
        o->release();
    }
    settings->release();
    resolver->release();
    client->release();
    item->release();
    return 0;
}
