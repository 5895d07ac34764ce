#include "zmpcore/rtmpprotocolcontroller.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <exception>
#include <thread>

#include "zmpcommon/logger.h"
#include "zmpcommon/platform.h"
#include "zmpcommon/sslsupport.h"
#include "zmpcommon/zmpassert.h"
#include "zmpcore/protocolerror.h"

namespace zmp {

namespace {

// The handshake keys are fixed by the peers. None is kept whole in the binary: each is the
// byte-wise exclusive-or of two arrays, combined only into the caller's buffer.
constexpr std::uint8_t kPlayerKeyA[30] = {0x73, 0xdd, 0x8f, 0xdb, 0xec, 0xc7, 0x77, 0x73, 0x82, 0xda,
                                          0x96, 0x30, 0x2f, 0xcd, 0x83, 0x79, 0xa1, 0x9d, 0xcb, 0x2f,
                                          0x18, 0x72, 0x4d, 0x24, 0x17, 0x89, 0xcf, 0xe3, 0xb1, 0xa2};
constexpr std::uint8_t kPlayerKeyB[30] = {0x34, 0xb8, 0xe1, 0xae, 0x85, 0xa9, 0x12, 0x53, 0xc3, 0xbe,
                                          0xf9, 0x52, 0x4a, 0xed, 0xc5, 0x15, 0xc0, 0xee, 0xa3, 0x0f,
                                          0x48, 0x1e, 0x2c, 0x5d, 0x72, 0xfb, 0xef, 0xd3, 0x81, 0x93};
constexpr std::uint8_t kServerKeyA[36] = {0xec, 0xc7, 0xf2, 0x4a, 0xe4, 0xd4, 0x15, 0x04, 0x97, 0x4e, 0x6c, 0x61,
                                          0x87, 0x5b, 0x21, 0xb9, 0x31, 0x44, 0x71, 0x03, 0x38, 0x9e, 0x74, 0xe6,
                                          0x06, 0x1b, 0x15, 0xfb, 0xb5, 0x7f, 0x6b, 0x05, 0x83, 0xa0, 0xbb, 0x6e};
constexpr std::uint8_t kServerKeyB[36] = {0xab, 0xa2, 0x9c, 0x3f, 0x8d, 0xba, 0x70, 0x24, 0xd6, 0x2a, 0x03, 0x03,
                                          0xe2, 0x7b, 0x67, 0xd5, 0x50, 0x37, 0x19, 0x23, 0x75, 0xfb, 0x10, 0x8f,
                                          0x67, 0x3b, 0x46, 0x9e, 0xc7, 0x09, 0x0e, 0x77, 0xa3, 0x90, 0x8b, 0x5f};
constexpr std::uint8_t kRandomKeyA[32] = {0xae, 0x9b, 0x17, 0xef, 0x9e, 0xaa, 0xd7, 0xbf, 0xd5, 0xa2, 0x83,
                                          0x09, 0xa1, 0xfb, 0x5e, 0x70, 0x87, 0xca, 0x1b, 0xfb, 0xae, 0x74,
                                          0x99, 0xcb, 0x48, 0xec, 0x60, 0xf9, 0xbc, 0x6c, 0x71, 0x24};
constexpr std::uint8_t kRandomKeyB[32] = {0x5e, 0x75, 0xd5, 0xa5, 0x1e, 0xc2, 0x69, 0x57, 0xfb, 0xa2, 0x53,
                                          0xd8, 0xa3, 0x65, 0x20, 0x27, 0xe9, 0x26, 0x46, 0xd6, 0x87, 0xf4,
                                          0xf6, 0x60, 0xdb, 0x54, 0x86, 0xcf, 0x73, 0x87, 0x40, 0x8a};

void CombineKey(const std::shared_ptr<IByteBuffer>& key, const std::uint8_t* a, const std::uint8_t* b,
                unsigned length) {
  for (unsigned i = 0; i < length; ++i) (*key)[i] = static_cast<std::byte>(a[i] ^ b[i]);
}

unsigned ByteAt(const IByteBuffer& buffer, unsigned index) { return std::to_integer<unsigned>(buffer[index]); }

void WriteBigEndian32(IByteBuffer& buffer, unsigned offset, std::uint32_t value) {
  for (unsigned i = 0; i < 4; ++i) buffer[offset + i] = static_cast<std::byte>((value >> (24 - 8 * i)) & 0xFF);
}

// Byte-wide linear congruential filler; the peer never inspects it. Writes every second byte
// from `first` and zeroes the ones between, since a new buffer's contents are undefined.
void WriteFiller(IByteBuffer& buffer, unsigned first, std::uint32_t seed) {
  std::uint8_t value = static_cast<std::uint8_t>(seed & 0xFF);
  for (unsigned i = first; i < buffer.Size(); ++i) {
    if ((i - first) % 2 == 0) {
      value = static_cast<std::uint8_t>(value * 69u + 101u);
      buffer[i] = static_cast<std::byte>(value);
    } else {
      buffer[i] = std::byte{0};
    }
  }
}

// The digest of a scheme lies in the window after the scheme's four offset bytes, at their sum.
unsigned DigestOffset(const IByteBuffer& block, unsigned base) {
  unsigned sum = 0;
  for (unsigned i = 0; i < RtmpProtocolController::kDigestOffsetBytes; ++i) sum += ByteAt(block, base + i);
  return base + RtmpProtocolController::kDigestOffsetBytes + sum % RtmpProtocolController::kDigestWindowSize;
}

struct Version {
  unsigned major, minor, build;
};

bool AtLeast(const Version& v, const Version& threshold) {
  if (v.major != threshold.major) return v.major > threshold.major;
  if (v.minor != threshold.minor) return v.minor > threshold.minor;
  return v.build >= threshold.build;
}

}  // namespace

RtmpProtocolController::RtmpProtocolController(bool serverRole)
    : m_ServerRole(serverRole),
      m_PeerBlock(IByteBuffer::Create(kHandshakeBlockSize, nullptr)),
      m_PeerEcho(IByteBuffer::Create(kHandshakeBlockSize, nullptr)) {}

void RtmpProtocolController::InitiateConnection() { FireEmpty(EEventId::kEventId_DataReady); }

// ---- Digest helpers -------------------------------------------------------------------------

unsigned RtmpProtocolController::DigestOffsetScheme1(const IByteBuffer& block) {
  return DigestOffset(block, kDigestScheme1Base);
}

unsigned RtmpProtocolController::DigestOffsetScheme2(const IByteBuffer& block) {
  return DigestOffset(block, kDigestScheme2Base);
}

std::shared_ptr<IByteBuffer> RtmpProtocolController::DigestAround(const std::shared_ptr<IByteBuffer>& block,
                                                                  unsigned offset,
                                                                  const std::shared_ptr<IByteBuffer>& key) {
  const unsigned rest = kHandshakeBlockSize - offset - kDigestSize;
  auto joined = IByteBuffer::Create(kHandshakeBlockSize - kDigestSize, nullptr);
  joined->CreateView(0, offset)->CopyFrom(block->CreateView(0, offset), offset);
  if (rest != 0) joined->CreateView(offset, rest)->CopyFrom(block->CreateView(offset + kDigestSize, rest), rest);
  auto digest = IByteBuffer::Create(kDigestSize, nullptr);
  digest->Memset(std::byte{0}, kDigestSize);
  NsCommon::NsOpenSsl::CalcHMACSHA256(joined, joined->Size(), key, digest);
  return digest;
}

static unsigned VerifyAt(const std::shared_ptr<IByteBuffer>& block, unsigned offset,
                         const std::shared_ptr<IByteBuffer>& key) {
  auto expected = RtmpProtocolController::DigestAround(block, offset, key);
  auto found = block->CreateView(offset, RtmpProtocolController::kDigestSize)->clone();
  return found->EqualTo(expected) ? offset : 0;
}

unsigned RtmpProtocolController::VerifyHMAC1(const std::shared_ptr<IByteBuffer>& block,
                                             const std::shared_ptr<IByteBuffer>& key) {
  return VerifyAt(block, DigestOffsetScheme1(*block), key);
}

unsigned RtmpProtocolController::VerifyHMAC2(const std::shared_ptr<IByteBuffer>& block,
                                             const std::shared_ptr<IByteBuffer>& key) {
  return VerifyAt(block, DigestOffsetScheme2(*block), key);
}

unsigned RtmpProtocolController::AddHMAC1(const std::shared_ptr<IByteBuffer>& block,
                                          const std::shared_ptr<IByteBuffer>& key) {
  const unsigned offset = DigestOffsetScheme1(*block);
  auto digest = DigestAround(block, offset, key);
  block->CreateView(offset, kDigestSize)->CopyFrom(digest, kDigestSize);
  return offset;
}

void RtmpProtocolController::AddHMAC3(const std::shared_ptr<IByteBuffer>& block,
                                      const std::shared_ptr<IByteBuffer>& key) {
  const unsigned signedLength = kHandshakeBlockSize - kDigestSize;
  auto digest = IByteBuffer::Create(kDigestSize, nullptr);
  digest->Memset(std::byte{0}, kDigestSize);
  NsCommon::NsOpenSsl::CalcHMACSHA256(block, signedLength, key, digest);
  block->CreateView(signedLength, kDigestSize)->CopyFrom(digest, kDigestSize);
}

void RtmpProtocolController::GetPlayerHMACKey(const std::shared_ptr<IByteBuffer>& key) {
  ZMP_ASSERT(key->Size() >= kCryptoSaltKeyPlayerLen);
  CombineKey(key, kPlayerKeyA, kPlayerKeyB, kCryptoSaltKeyPlayerLen);
}

void RtmpProtocolController::GetServerHMACKey(const std::shared_ptr<IByteBuffer>& key) {
  if (key->Size() < kServerKeyLen) return;
  CombineKey(key, kServerKeyA, kServerKeyB, kServerKeyLen);
}

void RtmpProtocolController::GetRandomKey(const std::shared_ptr<IByteBuffer>& key) {
  ZMP_ASSERT(key->Size() >= kRandomKeyLen);
  CombineKey(key, kRandomKeyA, kRandomKeyB, kRandomKeyLen);
}

std::shared_ptr<IByteBuffer> RtmpProtocolController::FullServerKey() {
  auto key = IByteBuffer::Create(kFullServerKeyLen, nullptr);
  GetServerHMACKey(key);
  GetRandomKey(key->CreateView(kServerKeyLen, kRandomKeyLen));
  return key;
}

// ---- Handshake ------------------------------------------------------------------------------

bool RtmpProtocolController::IsNonceRequired() const {
  static constexpr Version s_zmsNonceVersion{3, 0, 1};
  static constexpr Version s_playerNonceVersion{9, 0, 116};
  const Version peer{ByteAt(*m_PeerBlock, kBlockVersionOffset), ByteAt(*m_PeerBlock, kBlockVersionOffset + 1),
                     ByteAt(*m_PeerBlock, kBlockVersionOffset + 2)};
  switch (ByteAt(*m_PeerBlock, kBlockKindOffset)) {
    case kPeerKind_Server: return AtLeast(peer, s_zmsNonceVersion);
    case kPeerKind_Player: return AtLeast(peer, s_playerNonceVersion);
    default: return false;
  }
}

bool RtmpProtocolController::PrepareNonce() {
  auto reply = IByteBuffer::Create(m_PeerBlock->Size(), nullptr);
  WriteFiller(*reply, 0, Platform::GetTime());

  std::shared_ptr<IByteBuffer> verifyKey;
  switch (ByteAt(*m_PeerBlock, kBlockKindOffset)) {
    case kPeerKind_Server:
      verifyKey = IByteBuffer::Create(kServerKeyLen, nullptr);
      GetServerHMACKey(verifyKey);
      break;
    case kPeerKind_Player:
      verifyKey = IByteBuffer::Create(kCryptoSaltKeyPlayerLen, nullptr);
      GetPlayerHMACKey(verifyKey);
      break;
    default:
      return false;
  }
  unsigned offset = VerifyHMAC2(m_PeerBlock, verifyKey);
  if (offset == 0) offset = VerifyHMAC1(m_PeerBlock, verifyKey);
  if (offset == 0) return false;

  auto replyKey = IByteBuffer::Create(kDigestSize, nullptr);
  replyKey->Memset(std::byte{0}, kDigestSize);
  NsCommon::NsOpenSsl::CalcHMACSHA256(m_PeerBlock->CreateView(offset, kDigestSize), kDigestSize, FullServerKey(),
                                      replyKey);
  AddHMAC3(reply, replyKey);
  m_PeerBlock->CopyFrom(reply, reply->Size());
  return true;
}

void RtmpProtocolController::ProcessServerResponse() {
  if (IsNonceRequired() && PrepareNonce()) return;
  // The plain reply: the peer's block with our time where its version stood.
  WriteBigEndian32(*m_PeerBlock, kBlockVersionOffset, Platform::GetTime());
}

std::shared_ptr<IByteBuffer> RtmpProtocolController::Collect(const std::shared_ptr<IByteBuffer>& bytes,
                                                             const std::shared_ptr<IByteBuffer>& block,
                                                             unsigned& collected) {
  const unsigned available = bytes->Size();
  const unsigned taken = std::min(kHandshakeBlockSize - collected, available);
  if (taken != 0) block->CreateView(collected, taken)->CopyFrom(bytes, taken);
  collected += taken;
  if (taken == available) return nullptr;
  return bytes->CreateView(taken, available - taken);
}

void RtmpProtocolController::PushBytes(std::shared_ptr<IByteBuffer> bytes) {
  if (m_Failed.load() || !bytes || bytes->Size() == 0) return;
  try {
    std::shared_ptr<IByteBuffer> rest = std::move(bytes);

    if (m_ReceiveState.load() == kReceive_Version) {
      // Any version byte is taken: what follows is read as the plain protocol.
      m_VersionReceived = ByteAt(*rest, 0);
      const unsigned remainingBuffSize = rest->Size() - 1;
      rest = remainingBuffSize ? rest->CreateView(1, remainingBuffSize) : nullptr;
      ZMP_ASSERT(remainingBuffSize == (rest ? rest->Size() : 0u));
      {
        std::lock_guard<std::recursive_mutex> guard(m_HandshakeLock);
        if (m_SendState.load() == kSend_Nothing) FireEmpty(EEventId::kEventId_DataReady);
        m_ReceiveState.store(kReceive_PeerBlock);
      }
      ZMP_LOG(NsCommon::kLogLevel_Trace, "[Protocol Controller]: Handshake VersionReceived: %u", m_VersionReceived);
    }

    if (rest && m_ReceiveState.load() == kReceive_PeerBlock) {
      std::lock_guard<std::recursive_mutex> guard(m_HandshakeLock);
      rest = Collect(rest, m_PeerBlock, m_PeerBlockCollected);
      if (m_PeerBlockCollected == kHandshakeBlockSize) {
        ZMP_LOG(NsCommon::kLogLevel_Trace, "[Protocol Controller]: Handshake PayloadReceived");
        ProcessServerResponse();
        m_ReceiveState.store(kReceive_PeerEcho);
        FireEmpty(EEventId::kEventId_DataReady);
      }
    }

    if (rest && m_ReceiveState.load() == kReceive_PeerEcho) {
      bool complete = false;
      {
        std::lock_guard<std::recursive_mutex> guard(m_HandshakeLock);
        rest = Collect(rest, m_PeerEcho, m_PeerEchoCollected);
        complete = m_PeerEchoCollected == kHandshakeBlockSize;
      }
      if (complete) {
        ZMP_LOG(NsCommon::kLogLevel_Trace, "[Protocol Controller]: Push HandShakingDone");
        {
          std::lock_guard<std::recursive_mutex> guard(m_HandshakeLock);
          m_ReceiveState.store(kReceive_Data);
        }
        m_uLastWriteScheduleTime.store(Platform::GetTime());
        FireEmpty(EEventId::kEventId_DataReady);
        FireEvent(EEventId::kEventId_ProtocolHandshakeDone, createPropertySheet());
      }
    }

    if (rest && rest->Size() != 0 && m_ReceiveState.load() == kReceive_Data) {
      IBytesSink* sink = m_BytesSink.load();
      if (!sink) {
        ZMP_LOG(NsCommon::kLogLevel_Error, "[Protocol Controller]: Bytes sink is not alive");
        return;
      }
      const unsigned size = rest->Size();
      sink->PushBytes(std::move(rest));
      m_BytesReceived.fetch_add(size);
      TriggerAcknowledgement(kAckWindowShift);
    }
  } catch (const Exception& e) {
    Fail(e.code(), GetProtocolErrorString(e.code()));
  } catch (const std::exception& e) {
    Fail(kForeignErrorCode, e.what());
  }
}

void RtmpProtocolController::Fail(std::uint32_t code, const char* reason) {
  if (m_Failed.exchange(true)) return;
  ZMP_LOG(NsCommon::kLogLevel_Error,
          "[Protocol Controller]: Protocol error %u (%s), closing the connection", code, reason);
  FireEmpty(EEventId::kEventId_ConnectionLost);
}

// ---- Sending --------------------------------------------------------------------------------

bool RtmpProtocolController::SendStopped() const {
  if (!m_WindowCheckEnabled || m_AckPending.load()) return false;
  const unsigned bandwidth = m_uWriteBandwidth.load();
  const unsigned sent = m_BytesSent.load();
  if (sent <= m_WindowMultiplier * bandwidth + m_SendLimit.load()) return false;
  // A peer acknowledges only once per the window it announced; never wait for an
  // acknowledgement before that much has gone out since its last one.
  const unsigned outstanding = sent - m_PeerAcknowledgement.load();
  return outstanding > m_AckWindow.load() + m_WindowMultiplier * bandwidth;
}

std::shared_ptr<IByteBuffer> RtmpProtocolController::FetchBytes() {
  if (m_Failed.load()) return nullptr;
  if (SendStopped()) {
    ZMP_LOG(NsCommon::kLogLevel_Error, "[Protocol Controller]: Not sending data due to window ack timeout");
    return nullptr;
  }
  std::shared_ptr<IByteBuffer> out;
  try {
    switch (m_SendState.load()) {
      case kSend_Nothing: {
        // C0 and C1 in one buffer: the version byte, then the block.
        constexpr unsigned kBlockStart = 1;
        auto versionBuffer = IByteBuffer::Create(kBlockStart + kHandshakeBlockSize, nullptr);
        ZMP_ASSERT(!!versionBuffer);
        (*versionBuffer)[0] = std::byte{kRtmpVersion};
        const std::uint32_t now = Platform::GetTime();
        WriteBigEndian32(*versionBuffer, kBlockStart + kBlockTimeOffset, now);
        WriteBigEndian32(*versionBuffer, kBlockStart + kBlockVersionOffset, 0);
        WriteFiller(*versionBuffer, kBlockStart + kBlockFillerOffset, now);
        auto block = versionBuffer->CreateView(kBlockStart, kHandshakeBlockSize);
        std::shared_ptr<IByteBuffer> key;
        if (m_ServerRole) {
          key = IByteBuffer::Create(kServerKeyLen, nullptr);
          GetServerHMACKey(key);
        } else {
          key = IByteBuffer::Create(kCryptoSaltKeyPlayerLen, nullptr);
          GetPlayerHMACKey(key);
        }
        AddHMAC1(block, key);
        m_SendState.store(kSend_VersionAndBlock);
        ZMP_LOG(NsCommon::kLogLevel_Trace, "[Protocol Controller]: Handshake VersionSent");
        out = versionBuffer;
        break;
      }
      case kSend_VersionAndBlock: {
        std::lock_guard<std::recursive_mutex> guard(m_HandshakeLock);
        if (m_ReceiveState.load() >= kReceive_PeerEcho) {
          m_SendState.store(kSend_Reply);
          ZMP_LOG(NsCommon::kLogLevel_Trace, "[Protocol Controller]: Handshake AckSent");
          out = m_PeerBlock;
        }
        break;
      }
      case kSend_Reply: {
        {
          std::lock_guard<std::recursive_mutex> guard(m_HandshakeLock);
          if (m_ReceiveState.load() != kReceive_Data) break;
          m_SendState.store(kSend_Data);
          ZMP_LOG(NsCommon::kLogLevel_Trace, "[Protocol Controller]: Fetch HandShakingDone");
        }
        // What was queued when the handshake ended (the connect command) goes now: its wake-up
        // may have been taken by this very round, and none other comes for it.
        out = FetchFromPump();
        break;
      }
      default:
        out = FetchFromPump();
        break;
    }
  } catch (const Exception& e) {
    Fail(e.code(), GetProtocolErrorString(e.code()));
    return nullptr;
  } catch (const std::exception& e) {
    Fail(kForeignErrorCode, e.what());
    return nullptr;
  }
  if (out) m_BytesSent.fetch_add(out->Size());
  return out;
}

void RtmpProtocolController::ScheduleWrite() {
  const std::uint32_t now = Platform::GetTime();
  const std::uint32_t last = m_uLastWriteScheduleTime.load();
  const std::uint32_t elapsed = now - last;
  const std::uint64_t bandwidth = m_uWriteBandwidth.load();
  const std::uint64_t sent = m_uNumBytesSent;
  // Times are in milliseconds, the bandwidth in bytes per second.
  constexpr std::uint64_t kMsPerSecond = 1000;
  const std::uint64_t rate = elapsed > 0 ? sent * kMsPerSecond / elapsed : 0;
  std::uint32_t after = now;
  if (!(elapsed > 0 && rate <= bandwidth)) {
    const std::uint64_t allowed = static_cast<std::uint64_t>(elapsed) * bandwidth / kMsPerSecond;
    const std::uint64_t excess = sent > allowed ? sent - allowed : 0;
    const std::uint32_t delay = static_cast<std::uint32_t>(excess * kMsPerSecond / bandwidth);
    if (delay != 0) {
      ZMP_LOG(NsCommon::kLogLevel_Trace,
              "[Protocol Controller]: currTime: %u, m_uLastWriteScheduleTime: %u, timeDiff: %u, currRate: %u, "
              "m_uWriteBandwidth: %u, m_uNumBytesSent: %llu, additionalBytesSent: %llu, delay: %u",
              now, last, elapsed, static_cast<unsigned>(rate), static_cast<unsigned>(bandwidth),
              static_cast<unsigned long long>(sent), static_cast<unsigned long long>(excess), delay);
      std::this_thread::sleep_for(std::chrono::milliseconds(delay));
      // The next interval starts when the writer wakes: counting the sleep in it would let the
      // next interval send twice the bandwidth.
      after = Platform::GetTime();
    }
  }
  m_uLastWriteScheduleTime.store(after);
  m_uNumBytesSent = 0;
}

std::shared_ptr<IByteBuffer> RtmpProtocolController::FetchFromPump() {
  ScheduleWrite();
  IBytesPump* pump = m_BytesPump.load();
  if (!pump) {
    ZMP_LOG(NsCommon::kLogLevel_Error, "[Protocol Controller]: Bytes pump is not alive");
    return nullptr;
  }
  auto bytes = pump->FetchBytes();
  if (bytes) m_uNumBytesSent += bytes->Size();
  return bytes;
}

// ---- Flow control ---------------------------------------------------------------------------

void RtmpProtocolController::TriggerAcknowledgement(unsigned shift) {
  const unsigned window = m_AckWindow.load();
  unsigned received = m_BytesReceived.load();
  const unsigned acknowledged = m_BytesAcknowledged.load();
  if (received - acknowledged <= (window >> shift)) return;
  if (received >= kAckSequenceRollover) {
    received = received - acknowledged;
    m_BytesReceived.store(received);
    m_BytesAcknowledged.store(received);
    ZMP_LOG(NsCommon::kLogLevel_Trace,
            "[RtmpProtocolController]: Ack Sequence Rollover. Resetting the sequence counter before sending the ack");
  }
  m_BytesAcknowledged.store(received);
  ZMP_LOG(NsCommon::kLogLevel_Trace, "[RtmpProtocolController]: Sent the ack sequence number: %u", received);
  auto sheet = createPropertySheet();
  setPropertyValue(sheet, EPropertyId::kPropertyId_AckSequenceNumber, received);
  FireEvent(EEventId::kEventId_SendWindowAcknowledgement, sheet);
  m_AckPending.store(true);
}

void RtmpProtocolController::HandleAcknowledgement(unsigned sequenceNumber) {
  ZMP_LOG(NsCommon::kLogLevel_Trace, "[RtmpProtocolController]: Recieved the ack sequence number: %u", sequenceNumber);
  const unsigned previous = m_PeerAcknowledgement.load();
  if (sequenceNumber < previous) m_BytesSent.fetch_sub(previous);
  m_PeerAcknowledgement.store(sequenceNumber);
  const unsigned sent = m_BytesSent.load();
  const unsigned bandwidth = m_uWriteBandwidth.load();
  const unsigned outstanding = sent - sequenceNumber;
  const unsigned half = bandwidth / 2;
  const unsigned allowance = outstanding > bandwidth ? 0u : std::max(bandwidth, half - outstanding + 1u);
  m_SendLimit.store(sent + allowance);
}

void RtmpProtocolController::SetDownBandwidth(unsigned bandwidth, unsigned char limitType) {
  const unsigned value = std::max(bandwidth, kMinimumWriteBandwidth);
  // Hard, soft and dynamic limits all end up applying the value; dynamic only when it differs,
  // which has the same effect.
  (void)limitType;
  const bool changed = m_uWriteBandwidth.exchange(value) != value;
  if (m_ServerRole || changed) {
    auto sheet = createPropertySheet();
    setPropertyValue(sheet, EPropertyId::kPropertyId_WindowSize, value);
    FireEvent(EEventId::kEventId_SetPeerWindowSize, sheet);
  }
}

void RtmpProtocolController::NotifyEvent(EEventId id, std::string name, std::shared_ptr<IPropertySheet> sheet) {
  (void)name;
  ZMP_LOG(NsCommon::kLogLevel_Trace, "[Protocol Controller]: Received event %s", GetEventString(id));
  switch (id) {
    case EEventId::kEventId_DataReady:
      FireEmpty(EEventId::kEventId_DataReady);
      break;
    case EEventId::kEventId_SetWindowSize:
      m_AckWindow.store(getPropertyValue<unsigned>(sheet, EPropertyId::kPropertyId_WindowSize));
      TriggerAcknowledgement(kAckWindowShift);
      break;
    case EEventId::kEventId_SetDefaultBandwidth:
      if (m_ServerRole) {
        SetDownBandwidth(kDefaultWriteBandwidth, kBandwidthLimit_Dynamic);
        auto out = createPropertySheet();
        setPropertyValue(out, EPropertyId::kPropertyId_PeerBandwidth, kDefaultWriteBandwidth);
        setPropertyValue(out, EPropertyId::kPropertyId_BandwidthLimitType, kBandwidthLimit_Dynamic);
        FireEvent(EEventId::kEventId_SetPeerDownStreamBandwidth, out);
      }
      break;
    case EEventId::kEventId_SetDownStreamBandwidth:
      SetDownBandwidth(getPropertyValue<unsigned>(sheet, EPropertyId::kPropertyId_Bandwidth),
                       getPropertyValue<unsigned char>(sheet, EPropertyId::kPropertyId_BandwidthLimitType));
      break;
    case EEventId::kEventId_WindowsAckReceived: {
      if (!hasPropertyValue(sheet, EPropertyId::kPropertyId_Data)) break;
      auto payload = getPropertyValue<std::shared_ptr<IByteBuffer>>(sheet, EPropertyId::kPropertyId_Data);
      if (!payload) break;
      if (payload->Size() < 4) break;  // the interpreter refuses short acknowledgements
      const unsigned n = (ByteAt(*payload, 0) << 24) | (ByteAt(*payload, 1) << 16) | (ByteAt(*payload, 2) << 8) |
                         ByteAt(*payload, 3);
      HandleAcknowledgement(n);
      break;
    }
    case EEventId::kEventId_AckSent:
      m_AckPending.store(false);
      break;
    case EEventId::kEventId_ReceivedPingRequest: {
      const std::uint32_t now = Platform::GetTime();
      const std::uint32_t sentAt = m_PingSentTime.load();
      if (sentAt == 0) {
        // 0 means "none outstanding"; a ping sent at the clock's first millisecond counts as 1.
        m_PingSentTime.store(now != 0 ? now : 1);
        auto out = createPropertySheet();
        setPropertyValue(out, EPropertyId::kPropertyId_PingTimestamp, static_cast<unsigned>(now));
        FireEvent(EEventId::kEventId_SendUserControlPingRequest, out);
      } else if (now - sentAt > getPropertyValue<unsigned>(sheet, EPropertyId::kPropertyId_PingTimeout)) {
        FireEmpty(EEventId::kEventId_PingTimeout);
      }
      break;
    }
    case EEventId::kEventId_ReceivedPingResponse:
      m_PingSentTime.store(0);
      break;
    default:
      break;
  }
}

}  // namespace zmp
