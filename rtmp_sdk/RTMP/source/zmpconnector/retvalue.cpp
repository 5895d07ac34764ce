#include "zmpconnector/retvalue.h"

#include <string>

#include "zmpconnector/zmpconnectorutilities.h"
#include "zmpcore/ichannel.h"

namespace zmp {

RetValue::RetValue(std::shared_ptr<Interpreter> interpreter, std::shared_ptr<IChannel> channel,
                   std::uint32_t transactionId)
    : m_Interpreter(std::move(interpreter)), m_Channel(std::move(channel)), m_TransactionId(transactionId) {}

void RetValue::setResult(const std::byte* data, std::uint32_t length) {
  auto* owned = const_cast<std::byte*>(data);
  if (length == 0) {
    // A buffer of size 0 does not take an array over; it would be lost.
    delete[] owned;
    OnResult(kCommandResponse_Result, IByteBuffer::Create(0, nullptr));
    return;
  }
  OnResult(kCommandResponse_Result, IByteBuffer::Create(length, owned));
}

void RetValue::setError(std::string_view code, std::string_view level, std::string_view description,
                        std::string_view details) {
  auto text = [](std::string_view value) { return PropertyValue<std::string>::Create(std::string(value)); };
  auto info = std::make_shared<TNamedValueList>(TNamedValueList{
      {"code", text(code)}, {"level", text(level)}, {"description", text(description)}, {"details", text(details)}});
  auto arguments = std::make_shared<TValueList>(
      TValueList{PropertyValue<std::shared_ptr<TNamedValueList>>::Create(std::move(info))});
  OnResult(kCommandResponse_Error, NsZmpConnector::NsAmf::getSerializedUserArguments(arguments));
}

void RetValue::OnResult(ECommandResponse response, std::shared_ptr<IByteBuffer> values) {
  if (!m_Interpreter || !m_Channel) return;
  auto reply = m_Interpreter->createCallResponseCommandMessge(m_Channel->ProtocolId(), response, m_TransactionId,
                                                               std::move(values));
  if (reply) m_Channel->SendMessage(std::move(reply), EMessagePriority::kMessagePriority_Normal);
}

}  // namespace zmp
