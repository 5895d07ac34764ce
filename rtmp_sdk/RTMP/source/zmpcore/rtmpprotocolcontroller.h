#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "zmpcommon/bytebuffer.h"
#include "zmpcommon/propertysheet.h"
#include "zmpcore/protocolcomponents.h"

namespace zmp {

// The layer of a protocol stack that sits on the transport: performs the RTMP handshake (plain
// or with digest) in the client or the server role, then relays bytes between the transport and
// the chunk stream while it counts them, requests acknowledgements, stops sending when the
// peer's acknowledgements fall too far behind, and paces output to the peer's bandwidth.
class RtmpProtocolController : public IProtocolController,
                               public IBytesSink,
                               public IBytesPump,
                               public EventSourceImpl,
                               public IEventObserver,
                               public std::enable_shared_from_this<RtmpProtocolController> {
 public:
  static constexpr unsigned kHandshakeBlockSize = 1536;
  static constexpr unsigned kDigestSize = 32;
  static constexpr unsigned kCryptoSaltKeyPlayerLen = 30;
  static constexpr unsigned kServerKeyLen = 36;
  static constexpr unsigned kRandomKeyLen = 32;
  static constexpr unsigned kFullServerKeyLen = kServerKeyLen + kRandomKeyLen;
  static constexpr unsigned kDefaultWriteBandwidth = 2500000;
  static constexpr unsigned kMinimumWriteBandwidth = 1000;
  static constexpr unsigned kDefaultAckWindow = 250000;

  // The handshake: the version byte (C0/S0), then blocks of kHandshakeBlockSize bytes. A block
  // begins with the sender's time and, as received, its version and kind; a digest lies at an
  // offset that the block itself chooses within one of two windows.
  static constexpr std::uint8_t kRtmpVersion = 3;
  static constexpr unsigned kBlockTimeOffset = 0;
  static constexpr unsigned kBlockVersionOffset = 4;  // major, minor, build; zero as sent
  static constexpr unsigned kBlockKindOffset = 7;
  static constexpr unsigned kBlockFillerOffset = 8;
  static constexpr unsigned kDigestWindowSize = 728;
  static constexpr unsigned kDigestScheme1Base = 8;   // four bytes whose sum picks the offset
  static constexpr unsigned kDigestScheme2Base = 772;
  static constexpr unsigned kDigestOffsetBytes = 4;
  // Peer kinds in a received block.
  static constexpr unsigned kPeerKind_Server = 1;
  static constexpr unsigned kPeerKind_Player = 2;

  // Limit types of a peer bandwidth: hard, soft, dynamic.
  static constexpr unsigned char kBandwidthLimit_Hard = 0;
  static constexpr unsigned char kBandwidthLimit_Soft = 1;
  static constexpr unsigned char kBandwidthLimit_Dynamic = 2;

  explicit RtmpProtocolController(bool serverRole);
  ~RtmpProtocolController() override = default;

  std::shared_ptr<IInterface> sharedPtr() override { return shared_from_this(); }

  void InitiateConnection() override;
  void SetBytesPump(IBytesPump* pump) override { m_BytesPump.store(pump); }
  void SetBytesSink(IBytesSink* sink) override { m_BytesSink.store(sink); }
  void NotifyEvent(EEventId id, std::string name, std::shared_ptr<IPropertySheet> sheet) override;
  void PushBytes(std::shared_ptr<IByteBuffer> bytes) override;
  std::shared_ptr<IByteBuffer> FetchBytes() override;

  // Digest helpers of the handshake; pure functions of their arguments.
  static unsigned DigestOffsetScheme1(const IByteBuffer& block);
  static unsigned DigestOffsetScheme2(const IByteBuffer& block);
  // HMAC-SHA256 under `key` of the 1504 bytes of `block` around the 32 bytes at `offset`.
  static std::shared_ptr<IByteBuffer> DigestAround(const std::shared_ptr<IByteBuffer>& block, unsigned offset,
                                                   const std::shared_ptr<IByteBuffer>& key);
  static unsigned VerifyHMAC1(const std::shared_ptr<IByteBuffer>& block, const std::shared_ptr<IByteBuffer>& key);
  static unsigned VerifyHMAC2(const std::shared_ptr<IByteBuffer>& block, const std::shared_ptr<IByteBuffer>& key);
  static unsigned AddHMAC1(const std::shared_ptr<IByteBuffer>& block, const std::shared_ptr<IByteBuffer>& key);
  static void AddHMAC3(const std::shared_ptr<IByteBuffer>& block, const std::shared_ptr<IByteBuffer>& key);
  static void GetPlayerHMACKey(const std::shared_ptr<IByteBuffer>& key);
  static void GetServerHMACKey(const std::shared_ptr<IByteBuffer>& key);
  static void GetRandomKey(const std::shared_ptr<IByteBuffer>& key);
  static std::shared_ptr<IByteBuffer> FullServerKey();

  // Read-outs for diagnostics and tests.
  unsigned WriteBandwidth() const { return m_uWriteBandwidth.load(); }
  unsigned BytesSent() const { return m_BytesSent.load(); }
  unsigned SendLimit() const { return m_SendLimit.load(); }
  unsigned AckWindow() const { return m_AckWindow.load(); }
  bool AckPending() const { return m_AckPending.load(); }

 private:
  void ProcessServerResponse();
  bool IsNonceRequired() const;
  bool PrepareNonce();
  void TriggerAcknowledgement(unsigned shift);
  void HandleAcknowledgement(unsigned sequenceNumber);
  void SetDownBandwidth(unsigned bandwidth, unsigned char limitType);
  void ScheduleWrite();
  std::shared_ptr<IByteBuffer> FetchFromPump();
  bool SendStopped() const;
  // Moves up to `wanted` bytes from the front of `bytes` into `block` at `collected`; returns the
  // rest of `bytes` (possibly empty).
  static std::shared_ptr<IByteBuffer> Collect(const std::shared_ptr<IByteBuffer>& bytes,
                                              const std::shared_ptr<IByteBuffer>& block, unsigned& collected);
  void FireEmpty(EEventId id) { FireEvent(id, createPropertySheet()); }
  // Ends the stack's part in the connection after bytes it cannot process: nothing more is read
  // or sent, and ConnectionLost tells the channel.
  void Fail(std::uint32_t code, const char* reason);

  // Handshake progress, each side 0 to 3; neither goes back.
  enum ReceiveState : unsigned {
    kReceive_Version = 0,    // awaiting the peer's version byte
    kReceive_PeerBlock = 1,  // collecting the peer's block
    kReceive_PeerEcho = 2,   // collecting the peer's echo of ours
    kReceive_Data = 3,
  };
  enum SendState : unsigned {
    kSend_Nothing = 0,
    kSend_VersionAndBlock = 1,  // our version and block are out
    kSend_Reply = 2,            // our reply to the peer's block is out
    kSend_Data = 3,
  };
  // An acknowledgement is due after more than half a window.
  static constexpr unsigned kAckWindowShift = 1;
  // Counted bytes received start again from what is unacknowledged once they reach this, well
  // before the 32-bit sequence number would wrap.
  static constexpr unsigned kAckSequenceRollover = 0xF0000000u;
  // The code a failure not raised by the library reports.
  static constexpr std::uint32_t kForeignErrorCode = 0;

  const bool m_ServerRole;
  std::atomic<IBytesPump*> m_BytesPump{nullptr};
  std::atomic<IBytesSink*> m_BytesSink{nullptr};
  std::recursive_mutex m_HandshakeLock;
  std::shared_ptr<IByteBuffer> m_PeerBlock;
  std::shared_ptr<IByteBuffer> m_PeerEcho;
  unsigned m_PeerBlockCollected = 0;
  unsigned m_PeerEchoCollected = 0;
  unsigned m_VersionReceived = 0;
  bool m_WindowCheckEnabled = true;
  unsigned m_WindowMultiplier = 2;
  std::atomic<bool> m_AckPending{false};
  std::atomic<unsigned> m_ReceiveState{kReceive_Version};
  std::atomic<unsigned> m_AckWindow{kDefaultAckWindow};
  std::atomic<unsigned> m_BytesReceived{0};
  std::atomic<unsigned> m_BytesAcknowledged{0};
  std::atomic<unsigned> m_SendState{kSend_Nothing};
  std::atomic<unsigned> m_uWriteBandwidth{kDefaultWriteBandwidth};
  std::atomic<std::uint32_t> m_uLastWriteScheduleTime{0};
  std::uint64_t m_uNumBytesSent = 0;
  std::atomic<unsigned> m_PeerAcknowledgement{0};
  std::atomic<unsigned> m_BytesSent{0};
  std::atomic<unsigned> m_SendLimit{kDefaultWriteBandwidth};
  std::atomic<std::uint32_t> m_PingSentTime{0};
  std::atomic<bool> m_Failed{false};
};

}  // namespace zmp
