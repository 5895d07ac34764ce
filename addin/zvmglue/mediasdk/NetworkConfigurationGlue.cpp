// NetworkConfiguration: the SDK's networking options record, read and written field by field.
#include "mediasdk/kernel/Array.h"
#include "mediasdk/sdk/ConfigurationObjects.h"
#include "mediasdk/sdk/KSDK.h"
#include "mediasdk/sdk/Metadata.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/ZvmCore.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/mediasdk/KSDKGlueObject.h"
#include "zvmglue/mediasdk/MediaItemGlue.h"
#include "zvmglue/mediasdk/SdkValueGlue.h"
#include "zvmglueNatives.h"

using namespace zvmglue::ksdk;
using mediasdk::NetworkConfiguration;

namespace {

NetworkConfiguration* ConfigurationOf(ScriptObject* self) {
    return static_cast<NetworkConfiguration*>(glue(self)->require());
}

}  // namespace

namespace zvmglue {

void NetworkConfiguration_ctor(ZvmCore* core, ScriptObject* self) {
    registerInformationProviders(core);
    mediasdk::KSDK* root = nullptr;
    if (mediasdk::KSDK::getInstance(&root) != mediasdk::kSDKSuccess || root == nullptr) return;
    NetworkConfiguration* made = nullptr;
    root->createDefaultNetworkConfiguration(&made);
    if (made == nullptr) return;
    glue(self)->attachCounted(made, true);
    made->release();
}

#define KSDK_NETWORK_FIELD(Type, Name)                                                                                 \
    Type NetworkConfiguration_get_##Name(ZvmCore*, ScriptObject* self) { return ConfigurationOf(self)->Name; }         \
    void NetworkConfiguration_set_##Name(ZvmCore*, ScriptObject* self, Type value) {                                   \
        ConfigurationOf(self)->Name = value;                                                                           \
    }
KSDK_NETWORK_FIELD(bool, forceNativeNetworking)
KSDK_NETWORK_FIELD(bool, useRedirectedUrl)
KSDK_NETWORK_FIELD(bool, readSetCookieHeader)
KSDK_NETWORK_FIELD(int32_t, masterUpdateInterval)
KSDK_NETWORK_FIELD(bool, useCookieHeaderForAllRequests)
KSDK_NETWORK_FIELD(int32_t, readLimit)
KSDK_NETWORK_FIELD(int32_t, numFragmentsToTryBeforeError)
KSDK_NETWORK_FIELD(bool, keepAlive)
KSDK_NETWORK_FIELD(bool, useParentManifestQueryParameters)
#undef KSDK_NETWORK_FIELD

ScriptObject* NetworkConfiguration_getCookieHeaders(ZvmCore* core, ScriptObject* self) {
    // Any dictionary kind: plain, advertising or ad-server settings.
    return metadataObject(core, ConfigurationOf(self)->cookieHeaders());
}

void NetworkConfiguration_setCookieHeaders(ZvmCore*, ScriptObject* self, ScriptObject* value) {
    ConfigurationOf(self)->setCookieHeaders(static_cast<mediasdk::MetadataInterface*>(sdkObjectOf(value)));
}

void NetworkConfiguration_addCustomHeader(ZvmCore* core, ScriptObject* self, String* name, ScriptObject* values) {
    if (values == nullptr) glue(self)->toplevel()->throwError(kNoSdkObjectError);
    NetworkConfiguration* configuration = ConfigurationOf(self);
    auto* vector = reinterpret_cast<ZvmObject*>(values);
    Toplevel* top = vector->toplevel();
    const int32_t length =
        core->integer(top->getPublicProperty(vector->toAtom(), core->internConstantString("length")));
    int32_t code = 0;
    {
        // Converted into SDK strings first: nothing below throws while they live.
        mediasdk::kernel::Array<mediasdk::kernel::UTF8String> list(8);
        for (int32_t i = 0; i < length; ++i) {
            Atom element = vector->getUintProperty(static_cast<uint32_t>(i));
            // Anything but a string is the empty text; an element the list refuses is dropped.
            const bool isText = atomKind(element) == kStringType && atomPtr(element) != nullptr;
            String* text = isText ? static_cast<String*>(atomPtr(element)) : nullptr;
            if (!list.append(utf8Of(text))) continue;
        }
        code = configuration->addCustomHeader(utf8Of(name), list);
    }
    throwIfFailed(core, code);
}

}  // namespace zvmglue
