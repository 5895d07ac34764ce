#include "zmpconnector/interpreter.h"

#include <cmath>
#include <limits>

#include "zmpcommon/logger.h"
#include "zmpcommon/zmpassert.h"
#include "zmpconnector/amf.h"
#include "zmpconnector/amfbytes.h"
#include "zmpcore/protocolmanager.h"

namespace zmp {

namespace {

namespace amf = NsZmpConnector::NsAmf;

constexpr std::uint32_t kConnectTransactionId = 1;
// The connect command's "objectEncoding": the AMF version number, not EAmfEncodingType.
constexpr int kObjectEncodingAmf0 = 0;
constexpr int kObjectEncodingAmf3 = 3;

// The transaction number of a command: truncated toward zero, its low 32 bits. Values with no
// integer reading (NaN, beyond 64 bits) give 0.
std::uint32_t transactionIdFromWire(double number) {
  if (std::isnan(number) || number >= 0x1p63 || number < -0x1p63) return 0;
  return static_cast<std::uint32_t>(static_cast<std::int64_t>(number));
}

bool isResponse(const std::string& name, ECommandResponse& response) {
  if (name == "_result") {
    response = kCommandResponse_Result;
  } else if (name == "_error") {
    response = kCommandResponse_Error;
  } else if (name == "_success") {
    response = kCommandResponse_Success;
  } else {
    return false;
  }
  return true;
}

// The rest of a payload from `offset`, or none when nothing remains.
std::shared_ptr<IByteBuffer> restOf(const std::shared_ptr<IByteBuffer>& payload, std::uint32_t offset) {
  if (offset >= payload->Size()) return nullptr;
  return payload->CreateView(offset, IByteBuffer::kToEnd);
}

}  // namespace

Interpreter::Interpreter(IMessageHandler* handler) : m_Handler(handler) {}

// ---------------------------------------------------------------------------------------------
// Outgoing commands

std::shared_ptr<IByteBuffer> Interpreter::serializeMessageBody(const CommandFormat& command) {
  // Name, transaction id (a marked number) and command object, written in one walk; the
  // arguments arrive encoded.
  std::vector<std::uint8_t>& scratch = amf::detail::encodeScratch();
  amf::detail::ByteWriter out(scratch);
  amf::detail::writeString(out, command.m_Name, true);
  amf::detail::writeNumber(out, command.m_TransactionId, true);
  amf::detail::writeObject(out, command.m_CommandObject);
  const std::uint32_t head = out.position();
  const std::uint32_t argumentsSize = command.m_Arguments ? command.m_Arguments->Size() : 0;
  ZMP_ASSERT(std::uint64_t{head} + argumentsSize <= std::numeric_limits<std::uint32_t>::max());
  auto body = IByteBuffer::Create(head + argumentsSize, nullptr);
  body->CopyFrom(reinterpret_cast<const std::byte*>(out.data()), head);
  amf::detail::trimEncodeScratch(scratch);
  if (argumentsSize != 0) {
    body->CreateViewUnique(head, IByteBuffer::kToEnd)->CopyFrom(command.m_Arguments, argumentsSize);
  }
  return body;
}

std::unique_ptr<IMessage> Interpreter::buildCommand(EProtocolId protocol, const CommandFormat& command,
                                                    std::uint32_t streamId, bool recordTransactionId) {
  auto message = ProtocolManager::CreateProtocolMessage(protocol, EMessageType::kMessageType_CommandAmf0, streamId, 0,
                                                        serializeMessageBody(command));
  if (message && recordTransactionId) {
    message->setTransactionId(static_cast<std::uint32_t>(command.m_TransactionId));
  }
  return message;
}

std::unique_ptr<IMessage> Interpreter::createConnectCommandMessge(
    EProtocolId protocol, const std::string& app, const std::string& tcUrl, int audioCodecs, int videoCodecs,
    const std::string& dwzUrl, EAmfEncodingType encoding, int capabilities, int videoFunction,
    std::shared_ptr<TExtraProperties> extraProperties, std::shared_ptr<IByteBuffer> arguments) {
  ZMP_LOG(NsCommon::kLogLevel_Detail, "[Message Interpreter]: Creating command message 'connect'");
  auto text = [](const std::string& value) { return PropertyValue<std::string>::Create(value); };
  auto number = [](int value) { return PropertyValue<int>::Create(value); };
  auto object = std::make_shared<TNamedValueList>();
  object->emplace_back("app", text(app));
  object->emplace_back("tcUrl", text(tcUrl));
  object->emplace_back("type", text("nonprivate"));
  object->emplace_back("audioCodecs", number(audioCodecs));
  object->emplace_back("videoCodecs", number(videoCodecs));
  object->emplace_back("dwzUrl", text(dwzUrl));
  object->emplace_back("objectEncoding",
                       number(encoding == kAmfEncodingType_Amf3 ? kObjectEncodingAmf3 : kObjectEncodingAmf0));
  object->emplace_back("capabilities", number(capabilities));
  object->emplace_back("videoFunction", number(videoFunction));
  if (extraProperties && !extraProperties->empty()) {
    object->insert(object->end(), extraProperties->begin(), extraProperties->end());
  } else {
    object->emplace_back("zorvelVer", text(""));
  }
  const CommandFormat command("connect", kConnectTransactionId, std::move(object), std::move(arguments));
  return buildCommand(protocol, command, 0, true);
}

std::unique_ptr<IMessage> Interpreter::createCallCommandMessge(EProtocolId protocol, std::string_view name,
                                                               std::shared_ptr<IByteBuffer> arguments,
                                                               std::uint32_t streamId, bool expectsResponse) {
  ZMP_LOG(NsCommon::kLogLevel_Detail, "[Message Interpreter]: Creating command message 'call'");
  const std::uint32_t transactionId = expectsResponse ? m_TransactionCounter.fetch_add(1) : 0;
  const CommandFormat command(name, static_cast<std::int32_t>(transactionId), nullptr, std::move(arguments));
  return buildCommand(protocol, command, streamId, true);
}

std::unique_ptr<IMessage> Interpreter::createCallResponseCommandMessge(EProtocolId protocol,
                                                                       ECommandResponse response,
                                                                       std::uint32_t transactionId,
                                                                       std::shared_ptr<IByteBuffer> result) {
  const CommandFormat command(response == kCommandResponse_Result ? "_result" : "_error",
                              static_cast<std::int32_t>(transactionId), nullptr, std::move(result));
  return buildCommand(protocol, command, 0, true);
}

std::unique_ptr<IMessage> Interpreter::buildStreamCommand(EProtocolId protocol, std::uint32_t streamId,
                                                          std::string_view name, std::shared_ptr<IByteBuffer> arguments) {
  return buildCommand(protocol, CommandFormat(name, 0, nullptr, std::move(arguments)), streamId, false);
}

std::unique_ptr<IMessage> Interpreter::createPlayCommandMessge(EProtocolId protocol, std::uint32_t streamId,
                                                               std::shared_ptr<IByteBuffer> arguments) {
  ZMP_LOG(NsCommon::kLogLevel_Detail, "[Message Interpreter]: Creating command message 'play'");
  return buildStreamCommand(protocol, streamId, "play", std::move(arguments));
}

std::unique_ptr<IMessage> Interpreter::createPublishCommandMessge(EProtocolId protocol, std::uint32_t streamId,
                                                                  std::shared_ptr<IByteBuffer> arguments) {
  ZMP_LOG(NsCommon::kLogLevel_Detail, "[Message Interpreter]: Creating command message 'publish'");
  return buildStreamCommand(protocol, streamId, "publish", std::move(arguments));
}

std::unique_ptr<IMessage> Interpreter::createPauseCommandMessge(EProtocolId protocol, std::uint32_t streamId,
                                                                std::shared_ptr<IByteBuffer> arguments) {
  ZMP_LOG(NsCommon::kLogLevel_Detail, "[Message Interpreter]: Creating command message 'pause'");
  return buildStreamCommand(protocol, streamId, "pause", std::move(arguments));
}

std::unique_ptr<IMessage> Interpreter::createSeekCommandMessge(EProtocolId protocol, std::uint32_t streamId,
                                                               std::shared_ptr<IByteBuffer> arguments) {
  ZMP_LOG(NsCommon::kLogLevel_Detail, "[Message Interpreter]: Creating command message 'seek'");
  return buildStreamCommand(protocol, streamId, "seek", std::move(arguments));
}

std::unique_ptr<IMessage> Interpreter::createCloseStreamCommandMessge(EProtocolId protocol, std::uint32_t streamId) {
  ZMP_LOG(NsCommon::kLogLevel_Detail, "[Message Interpreter]: Creating command message 'closestream'");
  return buildStreamCommand(protocol, streamId, "closeStream", nullptr);
}

std::unique_ptr<IMessage> Interpreter::createDeleteStreamCommandMessge(EProtocolId protocol, std::uint32_t streamId) {
  ZMP_LOG(NsCommon::kLogLevel_Detail, "[Message Interpreter]: Creating command message 'deletestream'");
  // The stream's id goes with the command: a server that finds none (nginx-rtmp) ends the whole
  // connection instead of the one stream.
  std::vector<std::uint8_t> id;
  amf::detail::ByteWriter out(id);
  amf::detail::writeNumber(out, static_cast<double>(streamId), true);
  auto argument = IByteBuffer::Create(out.position(), nullptr);
  argument->CopyFrom(reinterpret_cast<const std::byte*>(out.data()), out.position());
  return buildStreamCommand(protocol, streamId, "deleteStream", std::move(argument));
}

std::unique_ptr<IMessage> Interpreter::createReceiveCommandMessge(EProtocolId protocol, std::uint32_t streamId,
                                                                  std::string_view name,
                                                                  std::shared_ptr<IByteBuffer> arguments) {
  return buildStreamCommand(protocol, streamId, name, std::move(arguments));
}

std::unique_ptr<IMessage> Interpreter::createStreamMessgage(EProtocolId protocol, std::uint32_t streamId,
                                                            EMessageType type, std::uint32_t timestamp,
                                                            std::shared_ptr<IByteBuffer> body) {
  return ProtocolManager::CreateProtocolMessage(protocol, type, streamId, timestamp, std::move(body));
}

// ---------------------------------------------------------------------------------------------
// Incoming messages

void Interpreter::PushMessage(std::unique_ptr<IMessage> message) {
  if (!message) return;
  const EMessageType type = message->getMessageType();
  switch (type) {
    case EMessageType::kMessageType_Audio:
    case EMessageType::kMessageType_Video:
    case EMessageType::kMessageType_DataAmf0:
    // The server's user control events about this stream.
    case EMessageType::kMessageType_UserControl:
      if (m_Handler) m_Handler->OnData(std::move(message));
      return;
    case EMessageType::kMessageType_DataAmf3: {
      // Only AMF3 data messages that start with the 0 byte are passed on.
      const auto payload = message->getBuffer();
      if (m_Handler && payload && payload->Size() != 0 && (*payload)[0] == std::byte{amf::kAmf3MessagePrefix}) {
        m_Handler->OnData(std::move(message));
      }
      return;
    }
    case EMessageType::kMessageType_SharedObjectAmf3:
    case EMessageType::kMessageType_SharedObjectAmf0:
      PushContainerMessage(type, std::move(message));
      return;
    case EMessageType::kMessageType_CommandAmf3:
      PushCommandMessage(std::move(message), amf::kAmf3MessagePrefixSize);
      return;
    case EMessageType::kMessageType_CommandAmf0:
      PushCommandMessage(std::move(message), 0);
      return;
    default:
      return;
  }
}

void Interpreter::PushCommandMessage(std::unique_ptr<IMessage> message, std::uint32_t start) {
  const std::shared_ptr<IByteBuffer> payload = message->getBuffer();
  if (!payload) return;
  // Parsed first, delivered after: what the observer or the handler raises is theirs, not a
  // parse failure.
  bool isAResponse = false;
  ECommandResponse response = kCommandResponse_Error;
  std::uint32_t transactionId = 0;
  std::shared_ptr<IByteBuffer> rest;
  std::shared_ptr<IInterface> command;
  try {
    const amf::detail::ContiguousBytes bytes(payload.get());
    amf::detail::ByteReader input(bytes.data(), bytes.size());
    TValueList table;
    amf::detail::Amf0Reader reader(input, table);

    std::string name;
    if (!input.skip(start) || !reader.readString(name, true)) {
      ZMP_LOG(NsCommon::kLogLevel_Error, "[Interpreter]: Encountered amf deserialization error in PushMessage");
      return;
    }
    ZMP_LOG(NsCommon::kLogLevel_Detail, "[Message Interpreter]: Received command name: %s", name.c_str());

    double number = 0;
    if (!reader.readNumber(number, true)) {
      ZMP_LOG(NsCommon::kLogLevel_Error, "[Interpreter]: Encountered error in amf deserialization in PushMessage");
      return;
    }
    transactionId = transactionIdFromWire(number);

    isAResponse = isResponse(name, response);
    if (isAResponse) {
      rest = restOf(payload, input.position());
    } else {
      if (!m_Handler) return;
      std::shared_ptr<TNamedValueList> commandObject;
      if (!input.atEnd() && !reader.readObject(commandObject, true)) {
        ZMP_LOG(NsCommon::kLogLevel_Error, "[Interpreter]: Amf deserialization error encountered in PushMessage");
        return;
      }
      command = std::make_shared<CommandFormat>(name, static_cast<std::int32_t>(transactionId), std::move(commandObject),
                                                restOf(payload, input.position()));
    }
  } catch (const std::exception&) {
    ZMP_LOG(NsCommon::kLogLevel_Error, "[Interpreter]: Encountered amf deserialization error in PushMessage");
    return;
  }
  message.reset();
  if (isAResponse) {
    DispatchTxResponse(response, transactionId, std::move(rest));
  } else {
    m_Handler->OnCommand(std::move(command));
  }
}

// ---------------------------------------------------------------------------------------------
// Responses

std::uint32_t Interpreter::RegisterMessageResponseHandler(IMessage* message, std::shared_ptr<IResultObserver> observer) {
  const std::uint32_t transactionId = message->getTransactionId();
  std::lock_guard lock(m_Mutex);
  m_ResponseTable[transactionId] = observer;
  return transactionId;
}

void Interpreter::DispatchTxResponse(ECommandResponse response, std::uint32_t transactionId,
                                     std::shared_ptr<IByteBuffer> values) {
  std::shared_ptr<IResultObserver> observer;
  {
    std::lock_guard lock(m_Mutex);
    const auto entry = m_ResponseTable.find(transactionId);
    if (entry == m_ResponseTable.end()) return;
    observer = entry->second.lock();
    // Answered or abandoned: either way the id is free again.
    m_ResponseTable.erase(entry);
  }
  if (observer) observer->OnResult(response, std::move(values));
}

}  // namespace zmp
