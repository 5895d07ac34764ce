#include "zmptunneling/sessionmanager.h"

#include <cstdint>

#include "zmpcommon/platform.h"
#include "zmptunneling/httpsessionfactory.h"

namespace zmp {

namespace {

// They only keep the host name from standing in the id in clear.
constexpr std::array<std::uint8_t, 8> kHeadMask = {0x5A, 0x3C, 0x96, 0xE1, 0x0F, 0x78, 0xA5, 0xC3};
constexpr std::array<std::uint8_t, 4> kSeedMask = {0x69, 0x2D, 0xB4, 0x1E};

// Where the parts of a raw id stand.
constexpr std::size_t kHostOffset = 2;
constexpr std::size_t kHostBytes = 6;
constexpr std::size_t kSeedOffset = kHostOffset + kHostBytes;

}  // namespace

std::shared_ptr<ISessionManager> createSessionManager() { return std::make_shared<SessionManager>(); }

std::string SessionManager::EncodeSpecial(const std::array<std::uint8_t, kRawIdSize>& bytes) {
  std::string id;
  id.reserve(kIdLength);
  for (std::size_t group = 0; group < bytes.size(); group += 3) {
    const std::uint8_t b0 = bytes[group];
    const std::uint8_t b1 = bytes[group + 1];
    const std::uint8_t b2 = bytes[group + 2];
    id += modifiedAlphabet[(b0 >> 6) * 16 + (b1 >> 6) * 4 + (b2 >> 6)];
    id += modifiedAlphabet[b0 & 0x3F];
    id += modifiedAlphabet[b1 & 0x3F];
    id += modifiedAlphabet[b2 & 0x3F];
  }
  return id;
}

std::string SessionManager::GenerateSessionID(unsigned seed) {
  std::lock_guard lock(m_Lock);
  std::array<std::uint8_t, kRawIdSize> bytes{};
  bytes[0] = static_cast<std::uint8_t>(m_Counter & 0xFF);
  bytes[1] = static_cast<std::uint8_t>(m_Counter >> 8);
  ++m_Counter;
  const std::string host = Platform::GetHostName();
  for (std::size_t i = 0; i < kHostBytes && i < host.size(); ++i) {
    bytes[kHostOffset + i] = static_cast<std::uint8_t>(host[i]);
  }
  for (std::size_t i = 0; i < kHeadMask.size(); ++i) bytes[i] ^= kHeadMask[i];
  for (std::size_t i = 0; i < kSeedMask.size(); ++i) {
    bytes[kSeedOffset + i] = static_cast<std::uint8_t>((seed >> (8 * i)) & 0xFF) ^ kSeedMask[i];
  }
  return EncodeSpecial(bytes);
}

std::shared_ptr<IHttpSession> SessionManager::AddNewHttpSession() {
  std::lock_guard lock(m_Lock);
  auto session = createHttpSession(IHttpSession::kHttpSessionType_Server);
  const auto seed = static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(this));
  std::string id = GenerateSessionID(seed);
  // After the 16-bit counter wraps an id can come round again; a live session keeps its id.
  for (unsigned tries = 1; m_Sessions.count(id) != 0 && tries <= 0xFFFF; ++tries) id = GenerateSessionID(seed);
  m_Sessions[id] = session;
  session->SetSessionID(std::move(id));
  return session;
}

std::size_t SessionManager::RemoveHttpSession(std::string id) {
  std::lock_guard lock(m_Lock);
  return m_Sessions.erase(id);
}

std::shared_ptr<IHttpSession> SessionManager::GetHttpSession(std::string id) {
  std::lock_guard lock(m_Lock);
  const auto found = m_Sessions.find(id);
  return found == m_Sessions.end() ? nullptr : found->second;
}

}  // namespace zmp
