// The shared-object messages of the Interpreter: encoding of outgoing containers and decoding
// of incoming ones. Event values travel as encoded AMF bytes; neither side decodes them here.

#include <limits>

#include "zmpcommon/logger.h"
#include "zmpcommon/zmpassert.h"
#include "zmpconnector/amf.h"
#include "zmpconnector/amfbytes.h"
#include "zmpconnector/interpreter.h"
#include "zmpcore/protocolmanager.h"

namespace zmp {

namespace {

namespace amf = NsZmpConnector::NsAmf;
using amf::detail::ByteReader;
using amf::detail::ByteWriter;

// A container body: the object's name, then three 32-bit words (version, flags, reserved), then
// events of a type byte, a 32-bit payload length and the payload.
constexpr std::uint32_t kContainerHeaderSize = 3 * 4;
constexpr std::uint32_t kEventLengthSize = 4;
constexpr std::uint32_t kEventHeaderSize = 1 + kEventLengthSize;

std::uint32_t bufferSize(const std::shared_ptr<IByteBuffer>& buffer) { return buffer ? buffer->Size() : 0; }

const TSoProperties* propertiesOf(const TSoEventDataUnit& data) {
  return data.m_Properties && *data.m_Properties ? data.m_Properties->get() : nullptr;
}

// One piece of a container body: bytes written by the writer, or a buffer copied in whole.
struct Piece {
  std::string m_Name;                     // written as a short name unless m_Marked
  bool m_Marked = false;                  // the name as a full AMF0 string
  std::shared_ptr<IByteBuffer> m_Buffer;  // copied after the name; may be null
};

std::uint64_t pieceSize(const Piece& piece) {
  const std::uint64_t name =
      piece.m_Marked ? amf::detail::encodedSize(piece.m_Name, true) : amf::detail::shortNameSize(piece.m_Name);
  return name + bufferSize(piece.m_Buffer);
}

// The payload of one outgoing event as pieces, by its type's rule.
std::vector<Piece> payloadOf(ESharedObjectEvent type, const TSoEventDataUnit& data) {
  std::vector<Piece> pieces;
  const TSoProperties* properties = propertiesOf(data);
  switch (type) {
    case kSharedObjectEvent_Use:
    case kSharedObjectEvent_Release:
    case kSharedObjectEvent_Clear:
    case kSharedObjectEvent_UseSuccess:
      break;
    case kSharedObjectEvent_RequestChange:
    case kSharedObjectEvent_Change:
      ZMP_ASSERT(properties != nullptr);
      for (const auto& [name, value] : *properties) {
        ZMP_ASSERT(value != nullptr);
        pieces.push_back({name, false, value});
      }
      break;
    case kSharedObjectEvent_Remove:
    case kSharedObjectEvent_RequestRemove:
      if (properties) {
        for (const auto& entry : *properties) pieces.push_back({entry.first, false, nullptr});
      }
      break;
    case kSharedObjectEvent_Success:
      pieces.push_back({data.getStatusCode(), false, nullptr});
      break;
    case kSharedObjectEvent_SendMsg:
      ZMP_ASSERT(properties != nullptr && properties->size() == 1);
      pieces.push_back({properties->begin()->first, true, properties->begin()->second});
      break;
    default:
      ZMP_ASSERT(!"Shared-object event is not encodable");
  }
  return pieces;
}

}  // namespace

std::shared_ptr<IByteBuffer> Interpreter::serializeContainerBody(const ContainerCommand& command) {
  // Sizing pass.
  std::vector<std::vector<Piece>> payloads;
  payloads.reserve(command.m_Events.size());
  std::uint64_t total = amf::detail::shortNameSize(command.m_Name) + kContainerHeaderSize;
  for (const auto& [type, data] : command.m_Events) {
    payloads.push_back(payloadOf(type, data));
    total += kEventHeaderSize;
    for (const auto& piece : payloads.back()) total += pieceSize(piece);
  }
  ZMP_ASSERT(total <= std::numeric_limits<std::uint32_t>::max());
  auto body = IByteBuffer::Create(static_cast<std::uint32_t>(total), nullptr);

  // Writing pass, in place: the body is one block of exactly that size.
  if (total == 0) return body;
  const IByteBuffer::Block block = body->GetContiguousBuffer(0);
  ZMP_ASSERT(block.second == total);
  ByteWriter out(reinterpret_cast<std::uint8_t*>(block.first), block.second);
  amf::detail::writeShortName(out, command.m_Name);
  out.putU32(command.m_Version);
  out.putU32(command.m_Flags);
  out.putU32(command.m_Reserved);
  for (std::size_t i = 0; i < command.m_Events.size(); ++i) {
    out.putU8(static_cast<std::uint8_t>(command.m_Events[i].first));
    const std::uint32_t lengthAt = out.position();
    out.advance(kEventLengthSize);
    const std::uint32_t payloadStart = out.position();
    for (const auto& piece : payloads[i]) {
      if (piece.m_Marked) {
        amf::detail::writeString(out, piece.m_Name, true);
      } else {
        amf::detail::writeShortName(out, piece.m_Name);
      }
      if (const std::uint32_t size = bufferSize(piece.m_Buffer)) {
        piece.m_Buffer->CopyTo(reinterpret_cast<std::byte*>(out.cursor()), size);
        out.advance(size);
      }
    }
    out.putU32At(lengthAt, out.position() - payloadStart);
  }
  ZMP_ASSERT(out.position() == total);
  return body;
}

std::unique_ptr<IMessage> Interpreter::createContainerMessge(EProtocolId protocol,
                                                             std::shared_ptr<ContainerCommand> command) {
  return ProtocolManager::CreateProtocolMessage(protocol, EMessageType::kMessageType_SharedObjectAmf0, 0, 0,
                                                serializeContainerBody(*command));
}

namespace {

std::shared_ptr<IByteBuffer> copyOf(const std::uint8_t* data, std::uint32_t size) {
  if (size == 0) return nullptr;
  auto buffer = IByteBuffer::Create(size, nullptr);
  buffer->CopyFrom(reinterpret_cast<const std::byte*>(data), size);
  return buffer;
}

// Reads the payload of one event into its data; false, after logging, when it can not be read.
bool readEventData(std::uint8_t type, ByteReader payload, TSoEventDataUnit& data) {
  if (payload.size() == 0) return true;  // no part at all, whatever the type
  TValueList table;
  amf::detail::Amf0Reader reader(payload, table);
  switch (type) {
    case kSharedObjectEvent_Success: {
      std::string name;
      if (!reader.readShortName(name)) {
        ZMP_LOG(NsCommon::kLogLevel_Error,
                "[Interpreter]: Encountered amf deserialization error in PushMessage while parsing propName in "
                   "ESharedObjectEvent::kSharedObjectEvent_Success");
        return false;
      }
      data.m_Code = std::move(name);
      return true;
    }
    case kSharedObjectEvent_SendMsg: {
      std::string method;
      if (!reader.readString(method, true)) {
        ZMP_LOG(NsCommon::kLogLevel_Error,
                "[Interpreter]: Encountered amf deserialization error in PushMessage while parsing methodName in "
                   "ESharedObjectEvent::kSharedObjectEvent_SendMsg");
        return false;
      }
      auto properties = std::make_shared<TSoProperties>();
      (*properties)[method] = copyOf(payload.current(), payload.remaining());
      data.m_Properties = std::move(properties);
      return true;
    }
    case kSharedObjectEvent_Status: {
      std::string code;
      std::string level;
      if (!reader.readShortName(code)) {
        ZMP_LOG(NsCommon::kLogLevel_Error,
                "[Interpreter]: Encountered amf deserialization error in PushMessage while parsing code in "
                   "ESharedObjectEvent::kSharedObjectEvent_Status");
        return false;
      }
      if (!reader.readShortName(level)) {
        ZMP_LOG(NsCommon::kLogLevel_Error,
                "[Interpreter]: Encountered amf deserialization error in PushMessage while parsing level in "
                   "ESharedObjectEvent::kSharedObjectEvent_Status");
        return false;
      }
      data.m_Code = std::move(code);
      data.m_Level = std::move(level);
      return true;
    }
    default:
      break;
  }
  // Any other type: property names, each followed by one value where bytes remain.
  auto properties = std::make_shared<TSoProperties>();
  while (!payload.atEnd()) {
    std::string name;
    if (!reader.readShortName(name)) {
      ZMP_LOG(NsCommon::kLogLevel_Error,
              "[Interpreter]: Encountered amf deserialization error in PushMessage while parsing propName in the "
                 "default case");
      return false;
    }
    if (payload.atEnd()) {
      (*properties)[name] = nullptr;
      break;
    }
    const std::uint8_t* valueStart = payload.current();
    const std::uint32_t before = payload.position();
    std::shared_ptr<IPropertyValue> ignored;
    table.clear();
    if (!reader.readValue(ignored)) {
      ZMP_LOG(NsCommon::kLogLevel_Error,
              "[Interpreter]: Encountered amf deserialization error in PushMessage while parsing propValue in "
                 "the default case");
      return false;
    }
    (*properties)[name] = copyOf(valueStart, payload.position() - before);
  }
  data.m_Properties = std::move(properties);
  return true;
}

}  // namespace

void Interpreter::PushContainerMessage(EMessageType type, std::unique_ptr<IMessage> message) {
  const std::shared_ptr<IByteBuffer> payload = message->getBuffer();
  if (!payload) return;
  if (m_Handler && m_Handler->OnContainerBytes(type, payload)) return;
  std::shared_ptr<ContainerCommand> command;
  try {
    const amf::detail::ContiguousBytes bytes(payload.get());
    ByteReader input(bytes.data(), bytes.size());
    if (type == EMessageType::kMessageType_SharedObjectAmf3) {
      std::uint8_t first = 1;
      if (!input.readU8(first) || first != amf::kAmf3MessagePrefix) return;
    }
    TValueList table;
    amf::detail::Amf0Reader reader(input, table);
    std::string name;
    if (!reader.readShortName(name)) {
      ZMP_LOG(NsCommon::kLogLevel_Error,
              "[Interpreter]: Encountered amf deserialization error in PushMessage while reading slot name");
      return;
    }
    std::uint32_t version = 0;
    std::uint32_t flags = 0;
    std::uint32_t reserved = 0;
    if (!input.readU32(version) || !input.readU32(flags) || !input.readU32(reserved)) {
      ZMP_LOG(NsCommon::kLogLevel_Error,
              "[Interpreter]: Encountered amf deserialization error in PushMessage while reading the header");
      return;
    }
    command = std::make_shared<ContainerCommand>(std::move(name), version, flags, reserved);
    while (!input.atEnd()) {
      std::uint8_t eventType = 0;
      std::uint32_t length = 0;
      if (!input.readU8(eventType) || !input.readU32(length) || length > input.remaining()) {
        ZMP_LOG(NsCommon::kLogLevel_Error,
                "[Interpreter]: Encountered amf deserialization error in PushMessage while reading an event");
        return;
      }
      TSoEventDataUnit data;
      if (!readEventData(eventType, ByteReader(input.current(), length), data)) return;
      input.skip(length);
      command->m_Events.emplace_back(static_cast<ESharedObjectEvent>(eventType), std::move(data));
    }
  } catch (const std::exception&) {
    ZMP_LOG(NsCommon::kLogLevel_Error,
            "[Interpreter]: Encountered amf deserialization error in PushMessage while reading an event");
    return;
  }
  message.reset();
  if (m_Handler) m_Handler->OnCommand(std::move(command));
}

}  // namespace zmp
