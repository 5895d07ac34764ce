#pragma once
// Script content resolvers and ad policy selectors as the SDK sees them: the content factory's
// adapter hands these to the SDK for the objects its script methods return.

namespace mediasdk {
class AdPolicySelector;
class ContentFactory;
class ContentResolver;
class KSDKCountedObject;
class OpportunityGenerator;
}  // namespace mediasdk

class PlayerZvmCore;
class ScriptObject;
class ZvmCore;
class ZvmObject;

namespace zvmglue::ksdk {

// A new adapter over the script object, with one reference for the caller. Its root does not
// count for the collector's reference counts: the caller keeps the script object alive as long
// as the SDK may call it (a script object that holds it, as the item loader keeps its listener).
mediasdk::ContentResolver* newScriptContentResolverAdapter(PlayerZvmCore* host, ZvmObject* resolver);
mediasdk::AdPolicySelector* newScriptAdPolicySelectorAdapter(PlayerZvmCore* host, ZvmObject* selector);
mediasdk::OpportunityGenerator* newScriptOpportunityGeneratorAdapter(PlayerZvmCore* host, ZvmObject* generator);
// The factory's adapter makes the adapters above for what its script methods return.
mediasdk::ContentFactory* newScriptContentFactoryAdapter(PlayerZvmCore* host, ZvmObject* factory);
// The SDK factory for a script ContentFactory argument, with one reference for the caller: a
// Shim's own factory, else a new adapter over the script object. Null for null or a detached Shim.
mediasdk::ContentFactory* contentFactoryOf(ZvmCore* core, ScriptObject* factory);

// The script object of an ad's or a break's tracker: script's own tracker, or a new
// ShimContentTracker over one of the SDK's. Null for null.
ScriptObject* contentTrackerObject(ZvmCore* core, mediasdk::KSDKCountedObject* tracker);

}  // namespace zvmglue::ksdk
