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

// A new adapter over the script object, with one reference for the caller. Its root does not
// count for the collector's reference counts: the caller keeps the script object alive as long
// as the SDK may call it (a script object that holds it, as the item loader keeps its listener).
mediasdk::ContentResolver* newScriptContentResolverAdapter(PlayerZvmCore* host, ZvmObject* resolver);
mediasdk::AdPolicySelector* newScriptAdPolicySelectorAdapter(PlayerZvmCore* host, ZvmObject* selector);

}  // namespace zvmglue::ksdk
