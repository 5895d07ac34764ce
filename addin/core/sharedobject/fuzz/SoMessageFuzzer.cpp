// Reads arbitrary bytes as a server's shared-object message and applies it to a bound object.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/sharedobject/RemoteSharedObject.h"
#include "platform/PlayerTrace.h"

namespace {

class QuietPeer : public RemoteSharedObject::Peer {
public:
    void SendMessage(const std::vector<uint8_t>&, uint8_t) override {}
    void OnSync(const std::vector<RemoteSharedObject::SyncInfo>&) override {}
    void OnStatus(const std::string&, const std::string&) override {}
    void OnHandler(const std::string&, const std::vector<std::shared_ptr<SolValue>>&) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (SetPlayerTraceObserver([](const char*) {}), true);
    (void)quiet;
    if (size == 0) return 0;
    const bool amf3 = (data[0] & 1) != 0;
    SoMessage message;
    if (!ReadSoMessage(data + 1, size - 1, amf3, &message)) return 0;
    QuietPeer peer;
    RemoteSharedObject object("room", &peer, 40);
    object.Bind(nullptr, 0);
    object.Set("a", SolValue::Number(1));
    object.SendChanges(true, 0);
    // A use success first, so that the events are applied.
    SoMessage ready;
    SoEvent use;
    use.type = SoEvent::kUseSuccess;
    ready.events.push_back(use);
    object.HandleMessage(ready);
    object.HandleMessage(message);
    object.Set("b", SolValue::String("x"));
    object.Disconnect();
    return 0;
}
