#pragma once

// The two command records an Interpreter hands to its owner, told apart by dynamic type: a
// command message (CommandFormat) and a shared-object message (ContainerCommand).

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zmpcommon/bytebuffer.h"
#include "zmpcommon/iinterface.h"
#include "zmpconnector/propertyvalue.h"

namespace zmp {

// One command: its name, transaction id, command object (null: none) and its arguments, AMF0
// values already encoded back to back (null or empty: none).
class CommandFormat : public virtual IInterface, public std::enable_shared_from_this<CommandFormat> {
 public:
  CommandFormat(std::string_view name, std::int32_t transactionId, std::shared_ptr<TNamedValueList> commandObject,
                std::shared_ptr<IByteBuffer> arguments)
      : m_Name(name),
        m_TransactionId(transactionId),
        m_CommandObject(std::move(commandObject)),
        m_Arguments(std::move(arguments)) {}

  std::shared_ptr<IInterface> sharedPtr() override { return weak_from_this().lock(); }

  std::string m_Name;
  std::int32_t m_TransactionId;
  std::shared_ptr<TNamedValueList> m_CommandObject;
  std::shared_ptr<IByteBuffer> m_Arguments;
};

// Event types of a shared-object message; the value is the type byte on the wire.
enum ESharedObjectEvent : std::int32_t {
  kSharedObjectEvent_Use = 1,
  kSharedObjectEvent_Release = 2,
  kSharedObjectEvent_RequestChange = 3,
  kSharedObjectEvent_Change = 4,
  kSharedObjectEvent_Success = 5,
  kSharedObjectEvent_SendMsg = 6,
  kSharedObjectEvent_Status = 7,
  kSharedObjectEvent_Clear = 8,
  kSharedObjectEvent_Remove = 9,
  kSharedObjectEvent_RequestRemove = 10,
  kSharedObjectEvent_UseSuccess = 11,
};

// Property name -> one encoded AMF value (null: a name without a value), in byte order of the
// names.
using TSoProperties = std::map<std::string, std::shared_ptr<IByteBuffer>>;

// The data of one shared-object event: three independent optional parts.
class TSoEventDataUnit {
 public:
  TSoEventDataUnit() = default;
  TSoEventDataUnit(std::optional<std::shared_ptr<TSoProperties>> properties, std::optional<std::string> code,
                   std::optional<std::string> level)
      : m_Properties(std::move(properties)), m_Code(std::move(code)), m_Level(std::move(level)) {}

  // The property name of a Success event, the code of a Status event; empty when absent.
  const std::string& getStatusCode() const { return m_Code ? *m_Code : empty(); }
  // The level of a Status event; empty when absent.
  const std::string& getStatusLevel() const { return m_Level ? *m_Level : empty(); }

  std::optional<std::shared_ptr<TSoProperties>> m_Properties;
  std::optional<std::string> m_Code;
  std::optional<std::string> m_Level;

 private:
  static const std::string& empty() {
    static const std::string kEmpty;
    return kEmpty;
  }
};

// One shared-object message: the object's name, its version, flags (bit 1: persistent), the
// third header word carried through, and the events in wire order.
class ContainerCommand : public virtual IInterface, public std::enable_shared_from_this<ContainerCommand> {
 public:
  static constexpr std::uint32_t kPersistentFlag = 0x2;

  ContainerCommand(std::string name, std::uint32_t version, std::uint32_t flags, std::uint32_t reserved)
      : m_Name(std::move(name)), m_Version(version), m_Flags(flags), m_Reserved(reserved) {}

  std::shared_ptr<IInterface> sharedPtr() override { return weak_from_this().lock(); }

  std::string m_Name;
  std::uint32_t m_Version;
  std::uint32_t m_Flags;
  std::uint32_t m_Reserved;
  std::vector<std::pair<ESharedObjectEvent, TSoEventDataUnit>> m_Events;
};

}  // namespace zmp
