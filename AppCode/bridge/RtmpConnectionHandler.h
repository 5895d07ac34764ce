// The connection handler for "rtmp": owns one RTMP client connection of the library, the page's
// remote shared objects on it and the page's pending call responders, and turns every
// connection event into a JSON event for the page.
//
// Threads: page commands arrive on the renderer thread; connection events and call results on
// the library's callback thread (a local close reports on the closing thread). Locks: the
// connection lock may be held while the responder or shared-object lock is taken, never the
// reverse. The responder and shared-object locks are only held to read or change their tables:
// never while the library or the page is called, because the library calls back holding its own
// lock. The stream lock is taken like the shared-object lock.
#pragma once

#include "bridge/IConnectionHandler.h"
#include "bridge/IMeetingConnSink.h"
#include "bridge/ResultObserver.h"
#include "zmpconnector/inetconnection.h"
#include "audio_base/Buffer.h"

#include <json/json.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

class CRtmpLogger;
class CSharedObjectHandler;
class CNetStreamHandler;

class CRtmpConnectionHandler final : public IConnectionHandler,
                                     public zmp::INetConnectionSink,
                                     public IResultObserverResponseHandler {
 public:
  explicit CRtmpConnectionHandler(IMeetingConnSink* connJsExtHandler);
  ~CRtmpConnectionHandler() override;

  TConnectionType connectionType() const override { return kConnectionType_Rtmp; }
  bool isLive() const override { return m_live.load(); }
  bool handleNetConnectionFunc(Json::Value&& command) override;
  bool handleSharedObjectFunc(Json::Value&& command) override;
  bool handleNetStreamFunc(Json::Value&& command) override;

  void defaultSpeakerChanged() override;
  bool setStreamVolume(const std::string& nsId, int volume) override;
  bool sendVideoDataToStream(const std::string& nsId, const CBuffer<std::byte>& data,
                             std::chrono::milliseconds time) override;
  bool sendAudioDataToStream(const std::string& nsId, const CBuffer<std::byte>& data,
                             std::chrono::milliseconds time) override;
  bool sendCommandToStream(const std::string& nsId, const std::string& command, Json::Value&& params) override;
  int getPendingVideoMessages(const std::string& nsId) const override;
  int getPendingAudioMessages(const std::string& nsId) const override;
  std::map<std::string, unsigned> audioActivityLevels() const override;
  std::map<std::string, std::pair<size_t, size_t>> bufferredAvCounts() const override;
  std::map<std::string, std::pair<TGapHistogram, TGapHistogram>> getStreamAudioPacketTimeMaps() const override;
  std::map<std::string, TPacketTimes> getStreamAudioPacketTimes() const override;
  std::map<std::string, uint64_t> decodedAudioPackets() const override;

  using zmp::INetConnectionSink::onCommand;
  using zmp::INetConnectionSink::onStatus;
  void onStatus(const zmp::INetConnection* connection, zmp::StatusInfo info) override;
  void onCommand(const zmp::INetConnection* connection, std::string_view name, std::shared_ptr<zmp::IByteBuffer>&& args,
                 std::shared_ptr<zmp::IResultObserver> observer) override;
  void onResultObserverResponse(std::string responderId, zmp::ECommandResponse response, Json::Value&& params) override;

  // The histogram dump's text: per stream the receive and packet timing counts by gap.
  static std::string audioHistogramText(const std::map<std::string, std::pair<TGapHistogram, TGapHistogram>>& maps);

 private:
  bool connect(const Json::Value& command);
  bool close();
  bool call(const Json::Value& command);
  bool handleSharedObjectCreation(const Json::Value& command, bool connect);
  bool handleSharedObjectDestruction(const Json::Value& command);
  bool handleNetStreamCreation(const Json::Value& command);
  bool handleNetStreamDestruction(const Json::Value& command);
  std::shared_ptr<CNetStreamHandler> findStream(const std::string& nsId) const;
  // The open streams, copied under the stream lock so that they are asked without it.
  std::map<std::string, std::shared_ptr<CNetStreamHandler>> streams() const;
  // The current connection when it is connected, else empty.
  std::shared_ptr<zmp::INetConnection> connectedConnection();
  // Empties the shared-object and responder tables; the shared objects are closed outside the
  // locks.
  void releaseTables();
  // The URL of the last connect as log lines show it, its secrets masked.
  std::string connectionUrl() const;
  // Waits for the thread of an earlier connect, whose connection has been closed.
  void joinConnecting();
  // Marks the current attempt ended, so that its thread neither begins nor keeps a connection
  // that a close found not yet started.
  void endAttempt();
  // Body of the histogram thread: a dump every 5 seconds until the stop flag is set.
  void dumpAudioHistograms(bool enabled);

  // One connect's thread and the closes of the page meet here: a close that comes before the
  // library has taken the attempt finds nothing to close, so the thread looks before and after.
  struct ConnectAttempt {
    std::mutex mutex;
    bool ended = false;
  };

  mutable std::mutex m_urlMutex;
  std::string m_connectionUrl;
  std::recursive_mutex m_connectionMutex;
  std::shared_ptr<zmp::INetConnection> m_connection;
  std::shared_ptr<ConnectAttempt> m_attempt;
  // The connection whose events change the tables; events of an earlier one only reach the page.
  std::atomic<const zmp::INetConnection*> m_currentConnection{nullptr};
  TProxyResolver m_proxyResolver;
  std::atomic<bool> m_live{true};
  std::recursive_mutex m_responderMutex;
  std::map<std::string, std::shared_ptr<CResultObserver>> m_responders;
  std::recursive_mutex m_sharedObjectMutex;
  std::map<std::string, std::shared_ptr<CSharedObjectHandler>> m_sharedObjects;
  mutable std::recursive_mutex m_streamMutex;
  std::map<std::string, std::shared_ptr<CNetStreamHandler>> m_streams;
  int m_streamVolume = 100;
  // Set when destruction begins: the events the connection still reports then are not the page's.
  std::atomic<bool> m_stop{false};
  std::shared_ptr<CRtmpLogger> m_rtmpLogger;
  // The library's connect (name resolution, TCP, proxy, TLS handshake) runs here, not on the
  // page's thread; closing the connection ends it early. Used by the page's thread only.
  std::thread m_connecting;
  // Started only when the process dumps audio histograms; the stop flag ends it, and destruction
  // wakes its wait.
  std::mutex m_histogramMutex;
  std::condition_variable m_histogramCondition;
  std::thread m_histogramThread;
};
