#include "bridge/RtmpConnectionHandler.h"

#include "app_base/Logger.h"
#include "app_base/MeetingUrls.h"
#include "bridge/AmfJsonUtils.h"
#include "bridge/CommandMembers.h"
#include "bridge/RtmpLogger.h"
#include "bridge/RtmpNetStreamHandler.h"
#include "bridge/RtmpSharedObjectHandler.h"
#include "zmpcommon/logger.h"
#include "zmpcommon/url.h"
#include "zmpconnector/propertyvalue.h"
#include "zmpconnector/zmpconnectorutilities.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <exception>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>

#include <pthread.h>
#include <vector>

using namespace zmp;

namespace {

constexpr const char* kPlatformWord = "Mac";
// The application version as the client version string carries it: "year,month,build,patch".
constexpr std::string_view kApplicationVersion = "2026,01,39,64";
constexpr const char* kClientVersionPattern = "{} QuenthCefApp {},{},{},{}";
constexpr const char* kConnectionKind = "lan";
constexpr const char* kConnectThreadName = "rtmp-connect";
constexpr const char* kHistogramThreadName = "AudioHistogram";
constexpr std::chrono::seconds kHistogramPeriod{5};
// The connect command's codec masks: every audio codec bit from 0 to 17 but bit 9, every video
// codec bit from 0 to 9.
constexpr int kAudioCodecs = 0x3FDFF;
constexpr int kVideoCodecs = 0x3FF;
constexpr const char* kClientHeader = "zorvelVer";
constexpr const char* kClientHeaderValue = "Quenth Native";
// The library passes on its errors and warnings.
constexpr zmp::NsCommon::LogLevel kLibraryLogLevel = 3;
// The page's "encoding" number: 0 is AMF0, any other number AMF3.
constexpr double kAmf0EncodingNumber = 0;
constexpr double kDefaultEncodingNumber = 3;
constexpr std::string_view kReconnectMarker = "reconnect=";
constexpr std::string_view kReconnectOn = "true";
constexpr std::string_view kPacProxyMarker = "pacProxyFlag=true";
constexpr std::string_view kPacProxyMarkerEncoded = "pacProxyFlag%3Dtrue";
constexpr const char* kConnectionEvent = "NCSink";
// Statuses after which the connection is not connected: its calls and shared objects end.
constexpr std::string_view kEndingCodes[] = {
    "NetConnection.Connect.Closed",
    "NetConnection.Connect.LocalClosed",
    "NetConnection.Connect.Failed",
    "NetConnection.Connect.Rejected",
};

void logFlushed(std::string_view text) { CLogger::logString(kLogInfo, text, true); }

// "Mac QuenthCefApp 2026,1,39,64": the first three fields as numbers, the fourth as written.
std::string clientVersion() {
  std::vector<std::string_view> fields;
  std::string_view rest = kApplicationVersion;
  for (std::size_t comma = rest.find(','); comma != std::string_view::npos; comma = rest.find(',')) {
    fields.push_back(rest.substr(0, comma));
    rest.remove_prefix(comma + 1);
  }
  fields.push_back(rest);
  int numbers[3] = {0, 0, 0};
  for (int index = 0; index < 3 && index < static_cast<int>(fields.size()); ++index) {
    std::from_chars(fields[index].data(), fields[index].data() + fields[index].size(), numbers[index]);
  }
  return fmt::format(kClientVersionPattern, kPlatformWord, numbers[0], numbers[1], numbers[2],
                     fields.size() > 3 ? fields[3] : std::string_view());
}

bool isAsciiAlphanumeric(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// The movie URL's own say on reconnection, as the whole-text match of
// ".*(reconnect=[a-zA-Z0-9]+).*" decides it: no match across a line end, the last marker that is
// followed by at least one letter or digit, and all the letters and digits after it. Scanned by
// hand: a regular-expression engine recurses per character, and the page's URL has no length
// limit. Empty when the text does not match.
std::optional<bool> reconnectParameter(std::string_view url) {
  if (url.find_first_of("\r\n") != std::string_view::npos) return std::nullopt;
  for (std::size_t marker = url.rfind(kReconnectMarker); marker != std::string_view::npos;
       marker = marker == 0 ? std::string_view::npos : url.rfind(kReconnectMarker, marker - 1)) {
    const std::size_t valueStart = marker + kReconnectMarker.size();
    std::size_t valueEnd = valueStart;
    while (valueEnd < url.size() && isAsciiAlphanumeric(url[valueEnd])) ++valueEnd;
    if (valueEnd > valueStart) return url.substr(valueStart, valueEnd - valueStart) == kReconnectOn;
  }
  return std::nullopt;
}

// What the system-proxy lookup asks about: rtmp and rtmps URLs only.
struct ProxyTarget {
  std::string host;
  int port = 0;
  bool secure = false;
};

// Why a URL has no proxy target; the value is the number its log line gives.
enum class ProxyTargetFault { kNoScheme = 1, kNotRtmp = 2, kNoHost = 3 };

// The URL's proxy target, or the fault that stops the lookup: logged here, where it is found,
// and handed up so that the caller connects without a proxy and says nothing more of it.
std::variant<ProxyTarget, ProxyTargetFault> proxyTargetOf(const zmp::Url& parsed) {
  constexpr const char* kOperation = "getHostNameAndPort";
  logFlushed(fmt::format("{} fetching hostname and port ", kOperation));
  const auto fail = [&](ProxyTargetFault fault, std::string_view detail) {
    logFlushed(fmt::format("{} fetching hostname and port failed {} {}", kOperation, static_cast<int>(fault), detail));
    return fault;
  };
  if (parsed.Protocol().empty()) return fail(ProxyTargetFault::kNoScheme, "");
  const zmp::UrlScheme* scheme = parsed.Scheme();
  if (scheme != &zmp::kRtmpScheme && scheme != &zmp::kRtmpsScheme) {
    std::string lowered = parsed.Protocol();
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return fail(ProxyTargetFault::kNotRtmp, lowered);
  }
  ProxyTarget target{parsed.Hostname(), 0, scheme == &zmp::kRtmpsScheme};
  if (target.host.empty()) return fail(ProxyTargetFault::kNoHost, "");
  // The port the library connects to, so that the proxy asked about is the one used.
  target.port = parsed.PortOrDefault();
  logFlushed(fmt::format("{} fetching hostname and port done ", kOperation));
  return target;
}

const char* responseTypeText(zmp::ECommandResponse response) {
  switch (response) {
    case kCommandResponse_Error: return "error";
    case kCommandResponse_Result: return "result";
    // The page has always called the third kind "invalid".
    case kCommandResponse_Success: return "invalid";
  }
  return "unknown";
}

// A scheme of the library's transports (in any case) and a host, as its URL parser takes them.
bool hasTransportScheme(const zmp::Url& parsed) {
  return parsed.Scheme() != nullptr && parsed.HasAuthority() && !parsed.Hostname().empty();
}

bool endsTheConnection(const std::string& code) {
  return std::find(std::begin(kEndingCodes), std::end(kEndingCodes), code) != std::end(kEndingCodes);
}

Json::Value connectionEvent(const char* method) {
  Json::Value event(Json::objectValue);
  event["type"] = kConnectionEvent;
  event["method"] = method;
  return event;
}

// What "connect" reads of the page's command, all checked before anything changes.
struct ConnectRequest {
  std::string url;
  std::string ticket;
  bool reconnection = false;
  std::string dwzUrl;
  bool live = true;
  zmp::EAmfEncodingType encoding = kAmfEncodingType_Amf3;
};

std::optional<ConnectRequest> readConnectRequest(const Json::Value& command) {
  constexpr const char* kOperation = "connect";
  const auto url = CCommandMembers::string(command, "url", kOperation);
  const auto params = CCommandMembers::object(command, "params", kOperation);
  if (!url || !params) return std::nullopt;
  const auto ticket = CCommandMembers::string(*params, "ticket", kOperation);
  const auto reconnection = CCommandMembers::boolean(*params, "reconnection", false, kOperation);
  const auto dwzUrl = CCommandMembers::string(*params, "dwzUrl", kOperation);
  const auto live = CCommandMembers::boolean(*params, "isLiveMeeting", true, kOperation);
  const auto encoding = CCommandMembers::number(*params, "encoding", kDefaultEncodingNumber, kOperation);
  if (!ticket || !reconnection || !dwzUrl || !live || !encoding) return std::nullopt;
  ConnectRequest request;
  request.url = *url;
  request.ticket = *ticket;
  request.reconnection = *reconnection;
  request.dwzUrl = *dwzUrl;
  request.live = *live;
  // Read as an integer: a fraction is cut off.
  request.encoding = std::trunc(*encoding) == kAmf0EncodingNumber ? kAmfEncodingType_Amf0 : kAmfEncodingType_Amf3;
  return request;
}

}  // namespace

std::unique_ptr<IConnectionHandler> IConnectionHandler::createConnectionHandler(TConnectionType type,
                                                                                IMeetingConnSink* connJsExtHandler) {
  if (type != kConnectionType_Rtmp) return nullptr;
  CLogger::logString(kLogInfo, "Creating RTMP Connectionnhandler");
  return std::make_unique<CRtmpConnectionHandler>(connJsExtHandler);
}

CRtmpConnectionHandler::CRtmpConnectionHandler(IMeetingConnSink* connJsExtHandler)
    : IConnectionHandler(connJsExtHandler), m_rtmpLogger(std::make_shared<CRtmpLogger>()) {
  zmp::NsCommon::LoggerCfg::setLogLevel(kLibraryLogLevel);
  zmp::NsCommon::setLogger(m_rtmpLogger);
  if (connJsExtHandler != nullptr) m_proxyResolver = connJsExtHandler->proxyResolver();
  if (connJsExtHandler != nullptr && connJsExtHandler->dumpAudioHistogram()) {
    m_histogramThread = std::thread([this] { dumpAudioHistograms(true); });
  }
}

CRtmpConnectionHandler::~CRtmpConnectionHandler() {
  {
    std::lock_guard<std::mutex> lock(m_histogramMutex);
    m_stop.store(true);
  }
  // Woken rather than left to its 5-second wait: destruction runs on the page's thread.
  m_histogramCondition.notify_all();
  if (m_histogramThread.joinable()) m_histogramThread.join();
  try {
    CLogger::logString(kLogInfo, fmt::format("{} RTMP Connection with URL {} closing", "~CRtmpConnectionHandler",
                                             connectionUrl()));
    m_rtmpLogger.reset();
    releaseTables();
    std::shared_ptr<zmp::INetConnection> connection;
    {
      std::lock_guard<std::recursive_mutex> lock(m_connectionMutex);
      connection = std::move(m_connection);
      m_currentConnection.store(nullptr);
    }
    endAttempt();
    // Closed first, dropping what is still queued as the page's "close" does: left to itself the
    // library would drain the queue here, on the renderer thread, for seconds. Then the last
    // reference: the connection shuts down and calls this handler no more.
    if (connection) connection->close(true);
    joinConnecting();
    connection.reset();
    m_proxyResolver = nullptr;
  } catch (const std::exception& error) {
    CLogger::logString(kLogError, fmt::format("{} failed: {}", "~CRtmpConnectionHandler", error.what()));
  }
}

void CRtmpConnectionHandler::dumpAudioHistograms(bool enabled) {
  pthread_setname_np(pthread_self(), kHistogramThreadName);
  auto lastDump = std::chrono::steady_clock::now();
  if (m_stop.load()) return;
  try {
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(m_histogramMutex);
        const auto deadline = std::chrono::steady_clock::now() + kHistogramPeriod;
        m_histogramCondition.wait_until(lock, deadline, [this] { return m_stop.load(); });
        if (m_stop.load()) return;
      }
      const auto maps = getStreamAudioPacketTimeMaps();
      const auto now = std::chrono::steady_clock::now();
      if (enabled && now - lastDump > kHistogramPeriod) {
        CLogger::logString(kLogInfo, audioHistogramText(maps), true);
        lastDump = now;
      }
    }
  } catch (const std::exception& error) {
    CLogger::logString(kLogError, fmt::format("{} failed: {}", "dumpAudioHistograms", error.what()));
  }
}

std::string CRtmpConnectionHandler::audioHistogramText(
    const std::map<std::string, std::pair<TGapHistogram, TGapHistogram>>& maps) {
  const auto entries = [](std::string& text, const TGapHistogram& histogram) {
    for (const auto& [gap, count] : histogram) text += fmt::format("{},{}::", gap.count(), count);
  };
  std::string text = "Audio histogram\r\n";
  for (const auto& [id, histograms] : maps) {
    text += "Stream : " + id + "\r\n";
    text += "Recv timings \r\n";
    entries(text, histograms.first);
    text += "\r\nPacket timings \r\n";
    entries(text, histograms.second);
    text += "\r\n";
  }
  return text;
}

bool CRtmpConnectionHandler::handleNetConnectionFunc(Json::Value&& command) {
  const auto method = CCommandMembers::string(command, "method", "NCFunc");
  if (!method) return false;
  if (*method == "connect") return connect(command);
  if (*method == "close") return close();
  if (*method == "call") return call(command);
  if (*method == "createNetStream") return handleNetStreamCreation(command);
  if (*method == "destroyNetStream") return handleNetStreamDestruction(command);
  if (*method == "clearBufferedAudio") {
    std::lock_guard<std::recursive_mutex> lock(m_streamMutex);
    for (auto& [id, stream] : m_streams) stream->clearBufferedAVData();
    return false;
  }
  if (*method == "createSharedObject") return handleSharedObjectCreation(command, false);
  if (*method == "createAndConnectSharedObject") return handleSharedObjectCreation(command, true);
  if (*method == "destroySharedObject") return handleSharedObjectDestruction(command);
  return false;
}

bool CRtmpConnectionHandler::handleSharedObjectFunc(Json::Value&& command) {
  const auto name = CCommandMembers::string(command, "name", "SOFunc");
  if (!name || name->empty()) return false;
  std::shared_ptr<CSharedObjectHandler> handler;
  {
    std::lock_guard<std::recursive_mutex> lock(m_sharedObjectMutex);
    const auto found = m_sharedObjects.find(*name);
    if (found == m_sharedObjects.end()) return false;
    handler = found->second;
  }
  return handler->handleCommand(std::move(command));
}

bool CRtmpConnectionHandler::handleNetStreamFunc(Json::Value&& command) {
  const auto nsId = CCommandMembers::string(command, "nsId", "NSFunc");
  if (!nsId || nsId->empty()) return false;
  const auto stream = findStream(*nsId);
  if (!stream) return false;
  return stream->handleCommand(std::move(command));
}

std::shared_ptr<CNetStreamHandler> CRtmpConnectionHandler::findStream(const std::string& nsId) const {
  std::lock_guard<std::recursive_mutex> lock(m_streamMutex);
  const auto found = m_streams.find(nsId);
  return found != m_streams.end() ? found->second : nullptr;
}

std::map<std::string, std::shared_ptr<CNetStreamHandler>> CRtmpConnectionHandler::streams() const {
  std::lock_guard<std::recursive_mutex> lock(m_streamMutex);
  return m_streams;
}

bool CRtmpConnectionHandler::handleNetStreamCreation(const Json::Value& command) {
  auto connection = connectedConnection();
  if (!connection) return false;
  const auto nsId = CCommandMembers::string(command, "nsId", "createNetStream");
  if (!nsId || nsId->empty() || findStream(*nsId)) return false;
  // The library is called without the stream lock: it calls back holding its own lock, and its
  // callbacks take the stream lock.
  auto stream = std::make_shared<CNetStreamHandler>(*nsId, connection.get(), this, offlinePlayback());
  if (!stream->init()) return false;
  {
    std::lock_guard<std::recursive_mutex> lock(m_streamMutex);
    if (m_streams.count(*nsId) == 0) {
      stream->setVolume(m_streamVolume);
      m_streams.emplace(*nsId, stream);
      return true;
    }
  }
  stream->close();
  return false;
}

bool CRtmpConnectionHandler::handleNetStreamDestruction(const Json::Value& command) {
  if (!connectedConnection()) return false;
  std::shared_ptr<CNetStreamHandler> stream;
  {
    std::lock_guard<std::recursive_mutex> lock(m_streamMutex);
    const auto nsId = CCommandMembers::string(command, "nsId", "destroyNetStream");
    if (!nsId) return false;
    const auto found = m_streams.find(*nsId);
    if (found == m_streams.end()) return false;
    stream = std::move(found->second);
    m_streams.erase(found);
  }
  // Closed and released outside the lock, its decoder threads ended.
  stream->close();
  stream->stopDecoding();
  return true;
}

bool CRtmpConnectionHandler::setStreamVolume(const std::string& nsId, int volume) {
  std::lock_guard<std::recursive_mutex> lock(m_streamMutex);
  m_streamVolume = volume;
  if (nsId.empty()) {
    for (auto& [id, stream] : m_streams) stream->setVolume(volume);
    return true;
  }
  const auto found = m_streams.find(nsId);
  return found != m_streams.end() && found->second->setVolume(volume);
}

bool CRtmpConnectionHandler::sendVideoDataToStream(const std::string& nsId, const CBuffer<std::byte>& data,
                                                   std::chrono::milliseconds time) {
  const auto stream = findStream(nsId);
  return stream && stream->sendVideoData(data, time);
}

bool CRtmpConnectionHandler::sendAudioDataToStream(const std::string& nsId, const CBuffer<std::byte>& data,
                                                   std::chrono::milliseconds time) {
  const auto stream = findStream(nsId);
  return stream && stream->sendAudioData(data, time);
}

bool CRtmpConnectionHandler::sendCommandToStream(const std::string& nsId, const std::string& command,
                                                 Json::Value&& params) {
  const auto stream = findStream(nsId);
  return stream && stream->sendData(command, params);
}

void CRtmpConnectionHandler::defaultSpeakerChanged() {
  for (const auto& [id, stream] : streams()) stream->defaultSpeakerChanged();
}

int CRtmpConnectionHandler::getPendingVideoMessages(const std::string& nsId) const {
  const auto stream = findStream(nsId);
  return stream ? static_cast<int>(stream->getVideoQueueLen()) : 0;
}

int CRtmpConnectionHandler::getPendingAudioMessages(const std::string& nsId) const {
  const auto stream = findStream(nsId);
  return stream ? static_cast<int>(stream->getAudioQueueLen()) : 0;
}

std::map<std::string, unsigned> CRtmpConnectionHandler::audioActivityLevels() const {
  std::map<std::string, unsigned> levels;
  for (const auto& [id, stream] : streams()) levels[id] = static_cast<unsigned>(stream->getActivityLevel());
  return levels;
}

std::map<std::string, uint64_t> CRtmpConnectionHandler::decodedAudioPackets() const {
  std::map<std::string, uint64_t> counts;
  for (const auto& [id, stream] : streams()) counts[id] = stream->decodedAudioPackets();
  return counts;
}

std::map<std::string, std::pair<size_t, size_t>> CRtmpConnectionHandler::bufferredAvCounts() const {
  std::map<std::string, std::pair<size_t, size_t>> counts;
  for (const auto& [id, stream] : streams()) counts[id] = stream->getBufferedAvCount();
  return counts;
}

std::map<std::string, std::pair<IConnectionHandler::TGapHistogram, IConnectionHandler::TGapHistogram>>
CRtmpConnectionHandler::getStreamAudioPacketTimeMaps() const {
  std::map<std::string, std::pair<TGapHistogram, TGapHistogram>> maps;
  for (const auto& [id, stream] : streams()) maps[id] = stream->getAudioPacketTimeMaps();
  return maps;
}

std::map<std::string, IConnectionHandler::TPacketTimes> CRtmpConnectionHandler::getStreamAudioPacketTimes() const {
  std::map<std::string, TPacketTimes> times;
  for (const auto& [id, stream] : streams()) times[id] = stream->getAudioPacketTimes();
  return times;
}

bool CRtmpConnectionHandler::connect(const Json::Value& command) {
  constexpr const char* kOperation = "connect";
  const auto request = readConnectRequest(command);
  if (!request) return false;

  bool hadConnection = false;
  bool wasConnected = false;
  {
    std::lock_guard<std::recursive_mutex> lock(m_connectionMutex);
    hadConnection = m_connection != nullptr;
    wasConnected = hadConnection && m_connection->isConnected();
  }
  if (hadConnection) close();
  joinConnecting();
  {
    std::lock_guard<std::mutex> lock(m_urlMutex);
    m_connectionUrl = CMeetingUrls::maskedMeetingUrl(request->url);
  }
  bool reconnection = wasConnected || request->reconnection;
  if (!reconnection) reconnection = reconnectParameter(request->dwzUrl).value_or(false);
  m_live.store(request->live);
  const bool pacProxy = request->dwzUrl.find(kPacProxyMarkerEncoded) != std::string::npos ||
                        request->dwzUrl.find(kPacProxyMarker) != std::string::npos;

  std::shared_ptr<zmp::INetConnection> previous;
  std::unique_lock<std::recursive_mutex> lock(m_connectionMutex);
  previous = std::move(m_connection);
  m_connection = zmp::createNetConnection(this, request->encoding);
  m_currentConnection.store(m_connection.get());
  if (!m_connection) {
    lock.unlock();
    return false;
  }
  m_connection->SetAudioProps(kAudioCodecs);
  m_connection->SetVideoProps(kVideoCodecs);
  m_connection->SetDwzUrl(request->dwzUrl);
  m_connection->setObjectEncoding(request->encoding);
  m_attempt = std::make_shared<ConnectAttempt>();

  auto arguments = std::make_shared<zmp::TValueList>();
  arguments->push_back(zmp::PropertyValue<std::string>::Create(request->ticket));
  arguments->push_back(zmp::PropertyValue<std::string>::Create(kConnectionKind));
  arguments->push_back(zmp::PropertyValue<std::string>::Create(clientVersion()));
  arguments->push_back(zmp::PropertyValue<bool>::Create(reconnection));
  m_connection->addHeader(kClientHeader, kClientHeaderValue);

  std::string proxyHost;
  int proxyPort = 0;
  // Split once: the proxy lookup and the choice of a transport read the same parts.
  const zmp::Url parsed(request->url);
  // A URL without a proxy target connects without a proxy; its fault is logged already.
  if (const auto target = proxyTargetOf(parsed); const auto* found = std::get_if<ProxyTarget>(&target)) {
    logFlushed(fmt::format("{} identifying  host {} and port: {} ", kOperation, found->host, found->port));
    if (m_proxyResolver && m_proxyResolver(found->host, found->port, found->secure, proxyHost, proxyPort)) {
      logFlushed(fmt::format("{} proxyhost {} and proxyport: {} ", kOperation, proxyHost, proxyPort));
    }
  }
  logFlushed(fmt::format("{} RTMP Connecting to {} with  pacProxyFlag: {} ", kOperation,
                         CMeetingUrls::maskedMeetingUrl(request->url), pacProxy));
  if (!hasTransportScheme(parsed)) {
    // No transport takes it: the library refuses it at once, touching no network.
    const bool started =
        m_connection->connect(request->url, zmp::NsZmpConnector::NsAmf::getSerializedUserArguments(arguments), proxyHost,
                              proxyPort, pacProxy);
    lock.unlock();
    previous.reset();
    return started;
  }
  // The attempt's failures reach the page as a "NetConnection.Connect.Failed" status.
  m_connecting = std::thread([connection = m_connection, attempt = m_attempt, url = request->url,
                              arguments = zmp::NsZmpConnector::NsAmf::getSerializedUserArguments(arguments),
                              proxyHost = std::move(proxyHost), proxyPort, pacProxy]() mutable {
    pthread_setname_np(pthread_self(), kConnectThreadName);
    const auto ended = [&attempt] {
      std::lock_guard<std::mutex> lock(attempt->mutex);
      return attempt->ended;
    };
    try {
      if (ended()) return;  // closed before it began: nothing to report
      if (!connection->connect(url, std::move(arguments), std::move(proxyHost), proxyPort, pacProxy)) {
        CLogger::logString(kLogInfo, fmt::format("{} RTMP connection not made", "connect"), true);
      } else if (ended()) {
        // A close came between the look above and the library taking the attempt, and found
        // nothing to close: the transport is up now, so this close ends it.
        connection->close(true);
      }
    } catch (const std::exception& error) {
      CLogger::logString(kLogError, fmt::format("{} failed: {}", "connect", error.what()));
    }
  });
  lock.unlock();
  // An earlier connection, already closed, is let go outside the lock.
  previous.reset();
  return true;
}

void CRtmpConnectionHandler::joinConnecting() {
  if (m_connecting.joinable()) m_connecting.join();
}

void CRtmpConnectionHandler::endAttempt() {
  std::shared_ptr<ConnectAttempt> attempt;
  {
    std::lock_guard<std::recursive_mutex> lock(m_connectionMutex);
    attempt = m_attempt;
  }
  if (!attempt) return;
  std::lock_guard<std::mutex> lock(attempt->mutex);
  attempt->ended = true;
}

bool CRtmpConnectionHandler::close() {
  std::shared_ptr<zmp::INetConnection> connection;
  {
    std::lock_guard<std::recursive_mutex> lock(m_connectionMutex);
    connection = m_connection;
  }
  if (!connection) return false;
  endAttempt();
  releaseTables();
  const bool connected = connection->isConnected();
  if (connected) {
    CLogger::logString(kLogInfo, fmt::format("{} RTMP closing connection to {}", "close", connectionUrl()));
  }
  // Also ends an attempt that is still connecting, which would otherwise report success after
  // the page closed it. The library reports the local close on this thread: no lock is held.
  connection->close(true);
  return connected;
}

bool CRtmpConnectionHandler::call(const Json::Value& command) {
  constexpr const char* kOperation = "call";
  auto connection = connectedConnection();
  if (!connection) return false;
  const auto method = CCommandMembers::string(command, "method-name", kOperation);
  if (!method) return false;
  std::shared_ptr<CResultObserver> observer;
  if (CCommandMembers::has(command, "responderId")) {
    const auto responderId = CCommandMembers::string(command, "responderId", kOperation);
    if (!responderId) return false;
    observer = std::make_shared<CResultObserver>(*responderId, this);
    std::shared_ptr<CResultObserver> replaced;
    {
      std::lock_guard<std::recursive_mutex> lock(m_responderMutex);
      auto& entry = m_responders[*responderId];
      replaced = std::move(entry);
      entry = observer;
    }
    if (replaced) replaced->detach();
  }
  connection->call(*method, CAmfJsonUtils::serializeNCCallParamsToByteBuffer("params", command), observer);
  // The outcome reaches the page as an "onResponder" event, when it asked for one.
  return false;
}

bool CRtmpConnectionHandler::handleSharedObjectCreation(const Json::Value& command, bool connect) {
  constexpr const char* kOperation = "createSharedObject";
  auto connection = connectedConnection();
  if (!connection) return false;
  const auto name = CCommandMembers::string(command, "soName", kOperation);
  const auto persistent = CCommandMembers::boolean(command, "persistence", false, kOperation);
  if (!name || !persistent || name->empty()) return false;
  std::shared_ptr<CSharedObjectHandler> handler;
  {
    std::lock_guard<std::recursive_mutex> lock(m_sharedObjectMutex);
    const auto found = m_sharedObjects.find(*name);
    if (found != m_sharedObjects.end()) handler = found->second;
  }
  if (!handler) {
    auto created = std::make_shared<CSharedObjectHandler>(*name, *persistent, connection.get(), this);
    created->init();
    std::lock_guard<std::recursive_mutex> lock(m_sharedObjectMutex);
    handler = m_sharedObjects.emplace(*name, std::move(created)).first->second;
  }
  if (connect) handler->connect();
  return true;
}

bool CRtmpConnectionHandler::handleSharedObjectDestruction(const Json::Value& command) {
  if (!connectedConnection()) return false;
  const auto name = CCommandMembers::string(command, "soName", "destroySharedObject");
  if (!name) return false;
  std::shared_ptr<CSharedObjectHandler> handler;
  {
    std::lock_guard<std::recursive_mutex> lock(m_sharedObjectMutex);
    const auto found = m_sharedObjects.find(*name);
    if (found != m_sharedObjects.end()) {
      handler = std::move(found->second);
      m_sharedObjects.erase(found);
    }
  }
  if (handler) handler->close();
  return false;
}

std::shared_ptr<zmp::INetConnection> CRtmpConnectionHandler::connectedConnection() {
  std::lock_guard<std::recursive_mutex> lock(m_connectionMutex);
  if (m_connection && m_connection->isConnected()) return m_connection;
  return nullptr;
}

void CRtmpConnectionHandler::releaseTables() {
  std::map<std::string, std::shared_ptr<CSharedObjectHandler>> sharedObjects;
  std::map<std::string, std::shared_ptr<CResultObserver>> responders;
  std::map<std::string, std::shared_ptr<CNetStreamHandler>> streams;
  {
    std::lock_guard<std::recursive_mutex> lock(m_sharedObjectMutex);
    sharedObjects.swap(m_sharedObjects);
  }
  {
    std::lock_guard<std::recursive_mutex> lock(m_streamMutex);
    streams.swap(m_streams);
  }
  // Each stream handler closes its stream and ends its decoder threads.
  for (auto& [id, stream] : streams) {
    stream->close();
    stream->stopDecoding();
  }
  streams.clear();
  {
    std::lock_guard<std::recursive_mutex> lock(m_responderMutex);
    responders.swap(m_responders);
  }
  for (auto& [id, observer] : responders) observer->detach();
  if (!responders.empty()) {
    CLogger::logString(kLogInfo, fmt::format("{} {} pending responders dropped with their connection", "close",
                                             responders.size()));
  }
  // Each handler closes its shared object as it goes.
  sharedObjects.clear();
}

std::string CRtmpConnectionHandler::connectionUrl() const {
  std::lock_guard<std::mutex> lock(m_urlMutex);
  return m_connectionUrl;
}

void CRtmpConnectionHandler::onStatus(const zmp::INetConnection* connection, zmp::StatusInfo info) {
  if (m_stop.load()) return;
  try {
    logFlushed(fmt::format("{} conn={} code=\"{}\", type=\"{}\", description=\"{}\", details=\"{}\"{}", "onStatus",
                           connectionUrl(), info.code, info.level, info.description, info.details,
                           info.reason.empty() ? std::string() : fmt::format(", reason=\"{}\"", info.reason)));
    Json::Value event = connectionEvent("onStatus");
    Json::Value& status = event["status"];
    status["code"] = info.code;
    status["type"] = info.level;
    status["description"] = info.description;
    status["ncDetails"] = info.details;
    status["encoding"] = info.objectEncoding;
    if (!info.reason.empty()) status["reason"] = info.reason;
    // Before the page hears of it, so that what it sends next finds the tables empty.
    if (connection != nullptr && connection == m_currentConnection.load() && endsTheConnection(info.code)) {
      releaseTables();
    }
    dispatchJsonVal(std::move(event));
  } catch (const std::exception& error) {
    CLogger::logString(kLogError, fmt::format("{} failed: {}", "onStatus", error.what()));
  }
}

void CRtmpConnectionHandler::onCommand(const zmp::INetConnection*, std::string_view name,
                                       std::shared_ptr<zmp::IByteBuffer>&& args, std::shared_ptr<zmp::IResultObserver>) {
  // The client never answers a server's call.
  if (m_stop.load()) return;
  try {
    Json::Value event = connectionEvent("onCommand");
    event["command"] = std::string(name);
    event["params"] = CAmfJsonUtils::JSONFromIBuffer(args);
    dispatchJsonVal(std::move(event));
  } catch (const std::exception& error) {
    CLogger::logString(kLogError, fmt::format("{} failed: {}", "onCommand", error.what()));
  }
}

void CRtmpConnectionHandler::onResultObserverResponse(std::string responderId, zmp::ECommandResponse response,
                                                      Json::Value&& params) {
  constexpr const char* kOperation = "onResultObserverResponse";
  if (m_stop.load()) return;
  try {
    std::shared_ptr<CResultObserver> entry;
    {
      std::lock_guard<std::recursive_mutex> lock(m_responderMutex);
      const auto found = m_responders.find(responderId);
      if (found == m_responders.end()) return;
      entry = std::move(found->second);
      m_responders.erase(found);
    }
    if (response == kCommandResponse_Error) {
      CLogger::logString(kLogError, fmt::format("{} OnError: {}", kOperation, params.toStyledString()));
    }
    Json::Value event = connectionEvent("onResponder");
    event["responderId"] = responderId;
    event["responseType"] = responseTypeText(response);
    event["params"] = std::move(params);
    // Handed over without the responder lock: the page is never called under a lock.
    dispatchJsonVal(std::move(event));
  } catch (const std::exception& error) {
    CLogger::logString(kLogError, fmt::format("{} failed: {}", kOperation, error.what()));
  }
}
