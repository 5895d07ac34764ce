#pragma once

#include <cstdint>
#include <mutex>

#include "mediasdk/sdk/ContentFactory.h"

namespace mediasdk {

class AdvertisingMetadata;
class ServerAdTracker;
class SessionOwner;

class SignallingFactories;

// A content factory's ad-server resolver: made on first need and kept for the factory's later
// items. The making runs outside the lock.
class KeptResolver {
public:
    KeptResolver() = default;
    KeptResolver(const KeptResolver&) = delete;
    KeptResolver& operator=(const KeptResolver&) = delete;
    ~KeptResolver();
    // The resolver with a reference for the caller (null when none could be made). The first
    // making item's network-session owner key stays the resolver's for all later items.
    ContentResolver* take(SignallingFactories* factories, SessionOwner* sessionOwnerKey);

private:
    std::mutex m_mutex;
    ContentResolver* m_resolver = nullptr;
};

// The types the root's content resolver and opportunity generator factories take.
enum ContentResolverType : int32_t { RESOLVER_ZANDREL = 0, RESOLVER_TEST = 1, RESOLVER_JSON = 2 };
enum OpportunityGeneratorType : int32_t { SPLICE_OUT = 0 };

// The root's makers of the objects whose classes live in the ad-signalling library, which stands
// above this one: that library installs them (installSignallingFactories) in the programs that
// link it. Each answers like the root's factory of the same name, the new object with the
// caller's reference in *out.
class SignallingFactories {
public:
    // An SCTE-35 tag decoder.
    virtual int32_t createTagDecoder(KSDKFullObject** out) = 0;
    virtual int32_t createContentResolver(int32_t type, ContentResolver** out) = 0;
    virtual int32_t createOpportunityGenerator(int32_t type, OpportunityGenerator** out) = 0;
    virtual int32_t createZandrelSettings(AdvertisingMetadata** out) = 0;
    // An ad-server resolver whose requests go through the session of sessionOwnerKey (null: the
    // default session).
    virtual int32_t createAdServerResolver(SessionOwner* sessionOwnerKey, ContentResolver** out) = 0;
    // The default content factory's lists for an item, appended to out; kept gives the factory's
    // ad-server resolver.
    virtual int32_t defaultResolvers(MediaPlayerItem* item, KeptResolver* kept, ContentResolverList* out) = 0;
    virtual int32_t defaultGenerators(MediaPlayerItem* item, KeptResolver* kept, OpportunityGeneratorList* out) = 0;
    // A player core's tracker of server-inserted ads, owned by the caller.
    virtual ServerAdTracker* createServerAdTracker() = 0;
    // The root is being destroyed: what the library keeps for the root's lifetime (the shared
    // worker of the ad pings) ends here, and a later root starts afresh.
    virtual void rootDestroyed() = 0;

protected:
    ~SignallingFactories() = default;
};

}  // namespace mediasdk
