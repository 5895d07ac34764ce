#pragma once
// Script content resolvers and ad policy selectors as the SDK sees them: the content factory's
// adapter hands these to the SDK for the objects its script methods return.

namespace mediasdk {
class AdPolicySelector;
class ContentResolver;
}  // namespace mediasdk

class PlayerZvmCore;
class ZvmObject;

namespace zvmglue::ksdk {

// A new adapter over the script object, with one reference for the caller.
mediasdk::ContentResolver* newScriptContentResolverAdapter(PlayerZvmCore* host, ZvmObject* resolver);
mediasdk::AdPolicySelector* newScriptAdPolicySelectorAdapter(PlayerZvmCore* host, ZvmObject* selector);

}  // namespace zvmglue::ksdk
