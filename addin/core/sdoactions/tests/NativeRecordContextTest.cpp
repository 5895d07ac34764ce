// A native record is freed inside the security context its object was made in: a collection
// that another movie's code sets off frees the first movie's records in the first movie's name,
// and one made outside any context in nobody's; the collecting code's context comes back after.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "LegacyCode.h"
#include "MoviePlay.h"
#include "TwoDomains.h"
#include "core/CorePlayer/CorePlayer.h"
#include "core/Security/SecurityContext.h"
#include "core/sdoactions/LegacyNatives.h"
#include "core/sdoactions/ScriptObject.h"

namespace {

using namespace legacycode;

// The player's current and acting contexts at one moment.
struct Contexts {
    SecurityContext* current = nullptr;
    SecurityContext* acting = nullptr;
    bool operator==(const Contexts&) const = default;
};

std::vector<Contexts>* g_freed = nullptr;

// A record whose destructor notes the contexts it runs in.
class ContextProbeRecord final : public ScriptNativeData {
public:
    explicit ContextProbeRecord(CorePlayer* player) : m_player(player) {}
    ~ContextProbeRecord() override {
        if (g_freed != nullptr) g_freed->push_back({m_player->GetCurrentContext(), m_player->GetActingContext()});
    }

private:
    CorePlayer* m_player;
};

// `new (ASnative(kProbeClass, 0))()` gives its object a probe record; the class keeps nothing.
constexpr uint32_t kProbeClass = 9431;
void ProbeDispatchProc(ActionInterpreter* in, NativeCallInfo* call) {
    ScriptObject* self = call->thisAtom.IsObject() ? call->thisAtom.GetObject() : nullptr;
    if (call->methodId != 0 || !call->construct || !IsPlainObject(self) || in->Player() == nullptr) return;
    self->SetNativeData(new ContextProbeRecord(in->Player()));
}
const bool kProbeRegistered = RegisterNativeClass(kProbeClass, &ProbeDispatchProc, true);

constexpr int32_t kVersion = 8;
constexpr int32_t kProbes = 20;

std::vector<uint8_t> EmptyMovie() {
    DwzWriter movie(kVersion, SRECT{0, 2000, 0, 2000}, 12 << 8);
    movie.ShowFrame();
    return movie.Finish(false);
}

// kProbes probed objects that nothing keeps.
std::string MakeProbes() {
    return Var("P", Call("ASnative", {Num(kProbeClass), Num(0)})) + "push 0\nstoreRegister 2\npop\nprobes:\n" +
           New("P") + "pop\npush reg:2\nincrement\nstoreRegister 2\npush " + std::to_string(kProbes) +
           "\nless2\nif probes\n";
}

// Strings made and dropped, enough for many collections; then a trace.
std::string ChurnThenTrace() {
    return "push 0\nstoreRegister 3\npop\nchurn:\npush \"s\" reg:3\nadd2\npop\npush reg:3\nincrement\n"
           "storeRegister 3\npush 4000\nless2\nif churn\n" +
           Trace(Str("after"));
}

// The contexts current at each trace.
struct TraceContexts {
    CorePlayer* player = nullptr;
    std::vector<Contexts> seen;
    static void Sink(void* self, const std::string&) {
        auto* probe = static_cast<TraceContexts*>(self);
        probe->seen.push_back({probe->player->GetCurrentContext(), probe->player->GetActingContext()});
    }
};

enum class Maker { kOwner, kNobody, kGuest };

struct FreedCase {
    const char* name;
    Maker maker;
};

class NativeRecordContextTest : public testing::TestWithParam<FreedCase> {};

// The objects are made, then dropped, by one movie (or by code of no context); the guest's run
// collects them.
TEST_P(NativeRecordContextTest, ARecordIsFreedInTheContextItsObjectWasMadeIn) {
    ASSERT_TRUE(kProbeRegistered);
    const FreedCase& c = GetParam();
    std::vector<Contexts> freed;
    struct Watch {
        explicit Watch(std::vector<Contexts>* log) { g_freed = log; }
        ~Watch() { g_freed = nullptr; }
    } watch(&freed);
    TestHeap heap;
    MoviePlay play(EmptyMovie());
    const TwoDomains domains(play.player, kVersion);
    ASSERT_TRUE(domains.Ok());
    ActionInterpreter& in = play.in();
    SecurityContext* maker = nullptr;
    switch (c.maker) {
    case Maker::kOwner:
        maker = domains.own;
        play.Run("", MakeProbes());
        break;
    case Maker::kNobody:
        in.SetSecurityContext(nullptr, nullptr);
        play.RunOutside(MakeProbes());
        break;
    case Maker::kGuest:
        maker = domains.guest;
        in.SetSecurityContext(domains.guest, domains.own);
        play.RunOutside(MakeProbes());
        break;
    }
    ASSERT_TRUE(freed.empty()) << c.name << ": nothing collected while the maker ran";
    EXPECT_EQ(play.player.GetCurrentContext(), nullptr);

    TraceContexts traces{&play.player, {}};
    in.SetTraceSink(&TraceContexts::Sink, &traces);
    in.SetSecurityContext(domains.guest, domains.own);
    in.Heap().SetMinCollectBytes(2048);
    const size_t collections = in.Heap().Collections();
    play.RunOutside(ChurnThenTrace());
    EXPECT_GT(in.Heap().Collections(), collections) << c.name;
    const std::vector<Contexts> freedByTheGuest = freed;
    // The stack is read for words that look like objects; most probes still go.
    EXPECT_GE(freedByTheGuest.size(), static_cast<size_t>(kProbes / 2)) << c.name;
    const auto inMakers = std::count(freedByTheGuest.begin(), freedByTheGuest.end(), Contexts{maker, maker});
    EXPECT_EQ(static_cast<size_t>(inMakers), freedByTheGuest.size())
        << c.name << ": records freed in their maker's name";
    ASSERT_EQ(traces.seen.size(), 1u) << c.name;
    EXPECT_EQ(traces.seen[0], (Contexts{domains.guest, domains.guest}))
        << c.name << ": the guest's code goes on as the guest";
    EXPECT_EQ(play.player.GetCurrentContext(), nullptr) << c.name;
    EXPECT_EQ(play.player.GetActingContext(), nullptr) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Makers, NativeRecordContextTest,
                         testing::Values(FreedCase{"AnotherDomainsMovie", Maker::kOwner},
                                         FreedCase{"CodeOfNoContext", Maker::kNobody},
                                         FreedCase{"TheCollectingMovieItself", Maker::kGuest}),
                         [](const testing::TestParamInfo<FreedCase>& info) { return std::string(info.param.name); });

}  // namespace
