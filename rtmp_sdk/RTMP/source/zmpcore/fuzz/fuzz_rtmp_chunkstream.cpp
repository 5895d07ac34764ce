// Feeds arbitrary bytes, as the server's side of an established connection, through a client
// protocol stack: controller, chunk reader, interpreter, and the writer that answers. The first
// input byte chooses how the bytes are split into reads (low bits) and whether a well-formed
// handshake goes first (high bit clear) or the input itself is the server's handshake.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "zmpcommon/logger.h"
#include "zmpcommon/propertysheet.h"
#include "zmpconnector/rtmpprotocolcomponentprovider.h"
#include "zmpcore/protocolmanager.h"

using namespace zmp;

namespace {

class DropSink : public IMessageSink, public std::enable_shared_from_this<DropSink> {
 public:
  void PushMessage(std::unique_ptr<IMessage>) override {}
};

std::shared_ptr<IByteBuffer> Copy(const std::uint8_t* data, std::size_t size) {
  auto buffer = IByteBuffer::Create(static_cast<unsigned>(size), nullptr);
  if (size) buffer->CopyFrom(reinterpret_cast<const std::byte*>(data), static_cast<unsigned>(size));
  return buffer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = [] {
    NsCommon::LoggerCfg::setLogLevel(0);
    RegisterRtmpProtocols();
    return true;
  }();
  (void)ready;
  if (size == 0) return 0;

  auto stack = ProtocolManager::CreateProtocolStack(EProtocolId::kProtocolId_Rtmp, false);
  auto controller = stack->GetProtocolComponent(EProtocolComponent::kProtocolComponent_ProtocolController);
  auto chunkifier = stack->GetProtocolComponent(EProtocolComponent::kProtocolComponent_Chunkifier);
  auto interpreter = stack->GetProtocolComponent(EProtocolComponent::kProtocolComponent_Interpreter);
  auto scheduler = stack->GetProtocolComponent(EProtocolComponent::kProtocolComponent_Scheduler);
  setObserver(interpreter, chunkifier, std::string(), EEventId::kEventId_All);
  setObserver(chunkifier, interpreter, std::string(), EEventId::kEventId_All);
  setObserver(interpreter, controller, std::string(), EEventId::kEventId_All);
  setObserver(controller, interpreter, std::string(), EEventId::kEventId_All);
  auto sink = std::make_shared<DropSink>();
  stack->getInterpreter()->RegisterMessageSink(0, sink.get());
  stack->getInterpreter()->RegisterMessageSink(1, sink.get());
  stack->getInterpreter()->SetScheduler(std::dynamic_pointer_cast<IMessageScheduler>(scheduler));

  auto* bytesSink = dynamic_cast<IBytesSink*>(controller.get());
  auto* bytesPump = dynamic_cast<IBytesPump*>(controller.get());
  bytesPump->FetchBytes();  // C0 and C1
  if ((data[0] & 0x80) == 0) {
    std::vector<std::uint8_t> handshake(1 + 2 * 1536, 0);
    handshake[0] = 3;
    bytesSink->PushBytes(Copy(handshake.data(), handshake.size()));
    bytesPump->FetchBytes();  // C2
    bytesPump->FetchBytes();  // into the data phase
  }

  const std::size_t piece = (data[0] & 0x80) ? 1 + (data[0] & 0x7F) * 32 : 1 + data[0] % 64;
  for (std::size_t at = 1; at < size; at += piece) {
    const std::size_t n = size - at < piece ? size - at : piece;
    bytesSink->PushBytes(Copy(data + at, n));
  }
  // Whatever the input made the stack queue is written out through the chunk writer (directly,
  // so that no pacing sleep slows the fuzzer).
  auto* chunkPump = dynamic_cast<IBytesPump*>(chunkifier.get());
  for (int i = 0; i < 1000 && chunkPump->FetchBytes(); ++i) {
  }
  // And the controller's own reply, digest included, once the handshake is through.
  bytesPump->FetchBytes();
  return 0;
}
