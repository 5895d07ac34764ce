#pragma once

// The reply handle of a call that the server made on the client: each setResult or setError
// sends one "_result" or "_error" reply under the server's transaction id.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "zmpconnector/interpreter.h"

namespace zmp {

class IChannel;

class IRetValue {
 public:
  // `data` holds AMF-encoded reply values; the reply takes the array over (array new).
  virtual void setResult(const std::byte* data, std::uint32_t length) = 0;
  // Replies with one object of the four strings "code", "level", "description", "details".
  virtual void setError(std::string_view code, std::string_view level, std::string_view description,
                        std::string_view details) = 0;
  virtual ~IRetValue() = default;
};

class RetValue : public IRetValue {
 public:
  RetValue(std::shared_ptr<Interpreter> interpreter, std::shared_ptr<IChannel> channel, std::uint32_t transactionId);

  void setResult(const std::byte* data, std::uint32_t length) override;
  void setError(std::string_view code, std::string_view level, std::string_view description,
                std::string_view details) override;

  // Builds the reply and sends it at priority 10.
  void OnResult(ECommandResponse response, std::shared_ptr<IByteBuffer> values);

 private:
  std::shared_ptr<Interpreter> m_Interpreter;
  std::shared_ptr<IChannel> m_Channel;
  std::uint32_t m_TransactionId;
};

}  // namespace zmp
