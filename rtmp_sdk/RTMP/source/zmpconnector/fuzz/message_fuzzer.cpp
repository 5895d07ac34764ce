// Feeds arbitrary message bodies to the Interpreter: the first byte picks the message type
// (AMF0 or AMF3 command, AMF0 or AMF3 shared object), the rest is the payload.

#include <cstddef>
#include <cstdint>

#include "zmpconnector/interpreter.h"
#include "zmpcore/imessage.h"

using namespace zmp;

namespace {

class Sink : public IMessageHandler, public IResultObserver {
 public:
  void OnCommand(std::shared_ptr<IInterface>&& command) override {
    if (!command) __builtin_trap();
  }
  void OnData(std::unique_ptr<IMessage>&&) override {}
  void OnResult(ECommandResponse, std::shared_ptr<IByteBuffer>&&) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > (1u << 20)) return 0;
  static const EMessageType kTypes[] = {EMessageType::kMessageType_CommandAmf0, EMessageType::kMessageType_CommandAmf3,
                                        EMessageType::kMessageType_SharedObjectAmf0,
                                        EMessageType::kMessageType_SharedObjectAmf3};
  const EMessageType type = kTypes[data[0] % 4];
  auto payload = IByteBuffer::Create(static_cast<unsigned>(size - 1), nullptr);
  if (size > 1) payload->CopyFrom(reinterpret_cast<const std::byte*>(data + 1), static_cast<unsigned>(size - 1));

  auto sink = std::make_shared<Sink>();
  Interpreter interpreter(sink.get());
  for (unsigned id = 0; id < 4; ++id) {
    auto call = IRtmpMessage::Create(nullptr, EMessageType::kMessageType_CommandAmf0, 0, 0);
    call->setTransactionId(id);
    interpreter.RegisterMessageResponseHandler(call.get(), sink);
  }
  interpreter.PushMessage(IRtmpMessage::Create(std::move(payload), type, 0, 0));
  return 0;
}
