#pragma once

// The registry of server-side RTMPT sessions: hands out session ids and finds sessions by id.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "zmpcommon/iinterface.h"
#include "zmptunneling/ihttpsession.h"

namespace zmp {

class ISessionManager : public virtual IInterface {
 public:
  virtual std::shared_ptr<IHttpSession> AddNewHttpSession() = 0;
  // The number of sessions removed, 0 or 1.
  virtual std::size_t RemoveHttpSession(std::string id) = 0;
  // Empty when the id is unknown.
  virtual std::shared_ptr<IHttpSession> GetHttpSession(std::string id) = 0;
};

std::shared_ptr<ISessionManager> createSessionManager();

class SessionManager : public ISessionManager {
 public:
  // Base64's alphabet with '-' for '/', so that an id never holds a slash.
  static constexpr const char* modifiedAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+-";
  static constexpr std::size_t kIdLength = 16;
  // The bytes an id is made of: a 16-bit counter, the first host name bytes and a 32-bit seed.
  static constexpr std::size_t kRawIdSize = 12;

  std::shared_ptr<IHttpSession> AddNewHttpSession() override;
  std::size_t RemoveHttpSession(std::string id) override;
  std::shared_ptr<IHttpSession> GetHttpSession(std::string id) override;

  // kRawIdSize bytes (counter, host name, seed), masked, as kIdLength characters of
  // modifiedAlphabet.
  std::string GenerateSessionID(unsigned seed);
  static std::string EncodeSpecial(const std::array<std::uint8_t, kRawIdSize>& bytes);

 private:
  std::recursive_mutex m_Lock;
  std::map<std::string, std::shared_ptr<IHttpSession>> m_Sessions;
  std::uint16_t m_Counter = 0;
};

}  // namespace zmp
