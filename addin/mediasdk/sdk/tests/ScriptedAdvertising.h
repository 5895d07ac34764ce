#pragma once
// An application's advertising for tests: a content factory with one generator that proposes a
// mid-roll opportunity and one resolver that answers from a thread of its own.

#include <thread>

#include "mediasdk/sdk/ContentFactory.h"
#include "mediasdk/sdk/KSDKEventClasses.h"

namespace mediasdk {

// The resolver answers with nothing to place, from a thread of its own (as resolvers over the
// network do), and keeps its client, as resolvers may.
class ThreadedResolver final : public KSDKCounted<KSDKWithUserData<ContentResolver>> {
public:
    ~ThreadedResolver() override { join(); }
    int32_t queryInterface(int32_t id, void** out) override { return answerFull(id, out, id == kIdContentResolver); }
    int32_t configure(MediaPlayerItem*, ContentResolverClient* client) override {
        this->client = holdReference(client);
        return kSDKSuccess;
    }
    bool canResolve(Opportunity*) override { return true; }
    int32_t resolve(Opportunity* opportunity) override {
        join();
        auto held = holdReference(opportunity);
        m_thread = std::thread([this, held] {
            answeredOn = std::this_thread::get_id();
            (void)client->process(nullptr);
            (void)client->notifyCompleted(held.get());
        });
        return kSDKSuccess;
    }
    int32_t cleanup() override { return kSDKSuccess; }
    void join() {
        if (m_thread.joinable()) m_thread.join();
    }

    SdkRef<ContentResolverClient> client;
    std::thread::id answeredOn;

private:
    std::thread m_thread;
};

class MidRollGenerator final : public KSDKCounted<KSDKWithUserData<OpportunityGenerator>> {
public:
    int32_t queryInterface(int32_t id, void** out) override {
        return answerFull(id, out, id == kIdOpportunityGenerator);
    }
    int32_t configure(MediaPlayerItem*, OpportunityGeneratorClient* client, int32_t, double,
                      const TimeRange&) override {
        ++configured;
        auto opportunity = holdReference(new Opportunity(kernel::UTF8String::fromCString("mid"),
                                                         Placement(int32_t(PlacementType::MID_ROLL), 2000.0, 1000.0, 0),
                                                         nullptr, nullptr));
        return client->resolve(opportunity.get());
    }
    int32_t update(double, const TimeRange&) override {
        ++updated;
        return kSDKSuccess;
    }
    int32_t cleanup() override { return kSDKSuccess; }
    int32_t configured = 0;
    int32_t updated = 0;
};

class OneResolverFactory final : public KSDKCounted<KSDKWithUserData<ContentFactory>> {
public:
    int32_t queryInterface(int32_t id, void** out) override { return answerFull(id, out, id == kIdContentFactory); }
    int32_t retrieveResolvers(MediaPlayerItem*, ContentResolverList** out) override { return listOf(resolver, out); }
    int32_t retrieveOpportunityGenerators(MediaPlayerItem*, OpportunityGeneratorList** out) override {
        return listOf(generator, out);
    }
    const SdkRef<ThreadedResolver> resolver = holdReference(new ThreadedResolver);
    const SdkRef<MidRollGenerator> generator = holdReference(new MidRollGenerator);

private:
    template <typename T, typename E>
    static int32_t listOf(const SdkRef<E>& element, KSDKObjectList<T>** out) {
        *out = new KSDKObjectList<T>;
        (*out)->addRef();
        return (*out)->appendElement(element.get()) ? kSDKSuccess : kSDKGenericError;
    }
};

}  // namespace mediasdk
