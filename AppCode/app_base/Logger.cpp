#include "app_base/Logger.h"

#include "app_base/AppVersion.h"
#include "app_base/CMacUtils.h"
#include "app_base/InstallerConfig.h"
#include "app_base/PlatformConfig.h"
#include "app_base/StringUtils.h"

#include <boost/interprocess/ipc/message_queue.hpp>
#include <boost/make_shared.hpp>
#include <boost/log/core.hpp>
#include <boost/log/expressions.hpp>
#include <boost/log/sinks/sync_frontend.hpp>
#include <boost/log/sinks/text_ostream_backend.hpp>
#include <boost/log/sources/severity_logger.hpp>
#include <boost/log/trivial.hpp>
#include <boost/log/utility/setup/common_attributes.hpp>
#include <boost/log/utility/setup/formatter_parser.hpp>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <ext/stdio_filebuf.h>
#include <fcntl.h>
#include <filesystem>
#include <fmt/format.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace logging = boost::log;
namespace ipc = boost::interprocess;
using FileSink = logging::sinks::synchronous_sink<logging::sinks::text_ostream_backend>;

// The levels are Boost's trivial severities, so a level converts to its severity as it is.
static_assert(kLogTrace == static_cast<int>(logging::trivial::trace) && kLogDebug == static_cast<int>(logging::trivial::debug) &&
              kLogInfo == static_cast<int>(logging::trivial::info) && kLogWarning == static_cast<int>(logging::trivial::warning) &&
              kLogError == static_cast<int>(logging::trivial::error) && kLogFatal == static_cast<int>(logging::trivial::fatal));

namespace {
constexpr size_t kQueueCapacity = 100;
// A queued line: the level, the flush flag (both 32-bit), then the text.
constexpr size_t kLevelOffset = 0;
constexpr size_t kFlushOffset = kLevelOffset + sizeof(int32_t);
constexpr size_t kHeaderBytes = kFlushOffset + sizeof(int32_t);
constexpr size_t kMaxMessageBytes = kHeaderBytes + CLogger::kMaxQueuedText;

struct PendingLine {
  TLogLevel level;
  std::string text;
  bool flush;
};

std::atomic<int> logReferenceCount{0};
std::mutex g_fileSinkMutex;
boost::shared_ptr<FileSink> g_fileSink;
std::thread recvThread;
std::thread senderThread;
std::deque<PendingLine> msgsToBeSent;
size_t droppedLines = 0;  // guarded by msgsToBeSentMutex
std::mutex msgsToBeSentMutex;
std::condition_variable msgsToBeSentCV;
std::atomic<bool> canSendMessages{false};
std::atomic<bool> stopMsgsPipeline{false};

logging::sources::severity_logger_mt<logging::trivial::severity_level>& source() {
  static logging::sources::severity_logger_mt<logging::trivial::severity_level> lg;
  return lg;
}

TLogLevel normalised(int level) {
  return level >= kLogTrace && level <= kLogFatal ? static_cast<TLogLevel>(level) : kLogInfo;
}

bool appLoggingOff() { return CPlatformConfig::getValuesFromCfg(L"Logging", L"AppLogging") == L"false"; }


// Boost keeps POSIX queues in /dev/shm; a renderer only talks to a queue that its own user made
// private, so its lines never reach a queue another user planted under the expected name.
bool queueIsPrivate(const std::string& name) {
  struct stat st {};
  std::string path = "/dev/shm/" + name;
  if (::stat(path.c_str(), &st) != 0) return false;
  return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

// Made before the receiving thread starts, so that a renderer started right after finds it.
std::unique_ptr<ipc::message_queue> createReceivingQueue(const std::string& name) {
  try {
    ipc::message_queue::remove(name.c_str());
    ipc::permissions perm;
    perm.set_permissions(0600);
    return std::make_unique<ipc::message_queue>(ipc::create_only, name.c_str(), kQueueCapacity, kMaxMessageBytes, perm);
  } catch (const std::exception&) {
    return nullptr;
  }
}

void receiveLoop(std::unique_ptr<ipc::message_queue> queue) {
  CMacUtils::setThreadName("recvThread");
  std::vector<char> buffer(kMaxMessageBytes);
  // After the stop, what is already queued is still written (a bounded number, in case a
  // renderer keeps sending); then the thread ends.
  size_t drainLeft = 4 * kQueueCapacity;
  for (bool draining = false;;) {
    if (!draining && stopMsgsPipeline) draining = true;
    if (draining && drainLeft-- == 0) break;
    ipc::message_queue::size_type received = 0;
    unsigned int priority = 0;
    bool got = false;
    try {
      got = queue->try_receive(buffer.data(), buffer.size(), received, priority);
    } catch (const std::exception&) {
      CLogger::logString(kLogWarning, "Could not open the message queue for reading messages");
      break;
    }
    if (!got) {
      if (draining) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    if (received <= kHeaderBytes || received > kMaxMessageBytes) continue;
    int32_t level = 0;
    int32_t flush = 0;
    std::memcpy(&level, buffer.data() + kLevelOffset, sizeof level);
    std::memcpy(&flush, buffer.data() + kFlushOffset, sizeof flush);
    CLogger::logString(normalised(level), std::string_view(buffer.data() + kHeaderBytes, received - kHeaderBytes), false);
    if (flush != 0) CLogger::flushLog();
  }
}

// `once`: one bounded try, as when stopping.
bool sendLine(ipc::message_queue& queue, const PendingLine& line, bool once = false) {
  size_t textBytes = std::min(line.text.size(), CLogger::kMaxQueuedText);
  char message[kMaxMessageBytes];
  int32_t level = line.level;
  int32_t flush = line.flush ? 1 : 0;
  std::memcpy(message + kLevelOffset, &level, sizeof level);
  std::memcpy(message + kFlushOffset, &flush, sizeof flush);
  std::memcpy(message + kHeaderBytes, line.text.data(), textBytes);
  // Waits for room in short steps so that a stop is seen; once stopping, one last bounded try.
  for (int attempts = 0;; ++attempts) {
    bool stopping = once || stopMsgsPipeline;
    auto wait = boost::posix_time::milliseconds(stopping ? 1000 : 100);
    if (queue.timed_send(message, kHeaderBytes + textBytes, 0, boost::posix_time::microsec_clock::universal_time() + wait)) {
      return true;
    }
    if (stopping) return false;
  }
}

// The sending thread's last word: through the queue when it still takes a line, else on stderr,
// so that the renderer's log never goes quiet without a reason.
void sayThreadEnds(ipc::message_queue* queue, TLogLevel level, const std::string& reason) {
  size_t unsent = 0;
  {
    std::lock_guard lock(msgsToBeSentMutex);
    unsent = msgsToBeSent.size() + droppedLines;
    msgsToBeSent.clear();
    droppedLines = 0;
  }
  PendingLine line{level, fmt::format("senderThread ends: {}; {} lines not sent", reason, unsent), true};
  bool sent = false;
  if (queue != nullptr) {
    try {
      sent = sendLine(*queue, line, true);
    } catch (const std::exception&) {
    }
  }
  if (!sent) std::fprintf(stderr, "%s\n", line.text.c_str());
}

// Opened by the caller of initLogging, so that the renderer's first lines are not dropped.
std::unique_ptr<ipc::message_queue> openSendingQueue(const std::string& name) {
  try {
    if (!queueIsPrivate(name)) return nullptr;
    auto queue = std::make_unique<ipc::message_queue>(ipc::open_only, name.c_str());
    if (queue->get_max_msg_size() < kMaxMessageBytes) return nullptr;
    return queue;
  } catch (const std::exception&) {
    return nullptr;
  }
}

void sendLoop(std::unique_ptr<ipc::message_queue> queue) {
  CMacUtils::setThreadName("senderThread");
  // A renderer that ends soon after its start still has its start-up lines pending: they are
  // sent after the stop too, a bounded number, and given up at the first full queue.
  size_t afterStopLeft = 4 * kQueueCapacity;
  TLogLevel endLevel = kLogInfo;
  std::string endReason = "logging stopped";
  try {
    for (;;) {
      PendingLine line;
      {
        std::unique_lock lock(msgsToBeSentMutex);
        msgsToBeSentCV.wait(lock, [] { return stopMsgsPipeline || !msgsToBeSent.empty(); });
        if (msgsToBeSent.empty()) break;
        if (stopMsgsPipeline && afterStopLeft-- == 0) break;
        line = std::move(msgsToBeSent.front());
        msgsToBeSent.pop_front();
      }
      if (!sendLine(*queue, line)) {
        endLevel = kLogWarning;
        endReason = "the browser's log queue stayed full";
        break;
      }
    }
  } catch (const std::exception& e) {
    endLevel = kLogWarning;
    endReason = std::string("error ") + e.what();
  }
  canSendMessages = false;
  sayThreadEnds(queue.get(), endLevel, endReason);
}

std::string joinPath(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

constexpr const char* kSingleLogName = "velnorquenthapp.log";
constexpr const char* kRunLogPattern = "velnorquenthapp_%Y%m%d_%H%M%S.log";

std::string runLogName(std::time_t time) {
  std::tm local{};
  localtime_r(&time, &local);
  char name[64];
  return std::strftime(name, sizeof name, kRunLogPattern, &local) > 0 ? name : kSingleLogName;
}

// The single log file of the last run moves aside under the per-run name of its last write,
// private to the user, so that the new run does not overwrite it; pruning then bounds the kept.
void keepLastRun(const std::string& folder) {
  const std::string current = joinPath(folder, kSingleLogName);
  struct stat st {};
  if (::lstat(current.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  const std::string name = runLogName(st.st_mtime);
  std::string kept = joinPath(folder, name);
  // Two runs may end in the same second.
  for (int n = 2; std::filesystem::exists(std::filesystem::symlink_status(kept)) && n < 100; ++n) {
    kept = joinPath(folder, fmt::format("{}_{}.log", name.substr(0, name.size() - 4), n));
  }
  if (::rename(current.c_str(), kept.c_str()) == 0) ::chmod(kept.c_str(), 0600);
}

// A log file stream that owns its descriptor.
class LogFileStream : public std::ostream {
 public:
  explicit LogFileStream(int fd) : std::ostream(nullptr), m_buffer(fd, std::ios::out) { rdbuf(&m_buffer); }

 private:
  __gnu_cxx::stdio_filebuf<char> m_buffer;
};

// The file replaced, readable by the user alone (also when it existed), never through a link,
// and not inherited by the programs the application starts.
boost::shared_ptr<std::ostream> openLogFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    std::fprintf(stderr, "Could not open the log file %s: %s\n", path.c_str(), std::strerror(errno));
    return nullptr;
  }
  ::fchmod(fd, 0600);
  return boost::make_shared<LogFileStream>(fd);
}
}  // namespace

std::string CLogger::queueName(int browserPid) { return fmt::format("LogMsgQueue_{}_{}", browserPid, ::geteuid()); }

bool CLogger::initLogging(int pid) {
  if (appLoggingOff()) return false;
  if (pid != 0) {
    if (senderThread.joinable()) return true;
    stopMsgsPipeline = false;
    const std::string name = queueName(pid);
    auto queue = openSendingQueue(name);
    canSendMessages = queue != nullptr;
    if (queue) {
      senderThread = std::thread(sendLoop, std::move(queue));
    } else {
      sayThreadEnds(nullptr, kLogWarning, "no usable log queue " + name);
    }
    return true;
  }
  const bool first = logReferenceCount == 0;
  if (first) {
    std::string folder = CPlatformConfig::getLogFileBasePath();
    std::string path;
    if (CPlatformConfig::singleLogFile()) {
      keepLastRun(folder);
      path = joinPath(folder, kSingleLogName);
    } else {
      path = joinPath(folder, runLogName(std::time(nullptr)));
    }
    CPlatformConfig::deleteExcessLogFile(folder, CInstallerConfig::getMaxLogFiles());
    logging::register_simple_formatter_factory<logging::trivial::severity_level, char>("Severity");
    auto backend = boost::make_shared<logging::sinks::text_ostream_backend>();
    if (auto stream = openLogFile(path)) backend->add_stream(stream);
    // Each line reaches the file when it is written, not when a buffer fills.
    backend->auto_flush(true);
    auto sink = boost::make_shared<FileSink>(backend);
    sink->set_formatter(logging::parse_formatter("[%TimeStamp%] [%ThreadID%] (%Severity%) : %Message%"));
    logging::core::get()->add_sink(sink);
    {
      std::lock_guard lock(g_fileSinkMutex);
      g_fileSink = sink;
    }
    logging::add_common_attributes();
    stopMsgsPipeline = false;
    // Lines go to the file as soon as the sink exists; the count opens the gate for them.
    logReferenceCount = 1;
    // The debug level holds back trace lines; without it the file takes every level.
    if (CPlatformConfig::getValuesFromCfg(L"Logging", L"LogLevel") == L"Debug") setLogLevelFilter(kLogDebug);
    logString(kLogInfo, path);
    if (auto queue = createReceivingQueue(queueName(getpid()))) {
      recvThread = std::thread(receiveLoop, std::move(queue));
    } else {
      logString(kLogWarning, "Could not open the message queue for reading messages");
    }
  }
  int n = first ? 1 : ++logReferenceCount;
  logString(kLogInfo, fmt::format("=== Browser Client #{} Initialized ===", n));
  logString(kLogInfo, "Quenth CEF app");
  logString(kLogInfo, kAppVersionText);
  flushLog();
  return true;
}

void CLogger::deInitLogging() {
  if (appLoggingOff()) return;
  if (logReferenceCount > 0) {
    if (logReferenceCount > 1) {
      --logReferenceCount;
      return;
    }
    // Last reference: the receiving thread ends first and writes what the queue still holds, so
    // that "Closing Log File" stays the last line.
    stopMsgsPipeline = true;
    if (recvThread.joinable()) recvThread.join();
    logString(kLogInfo, "Closing Log File");
    flushLog();
    logReferenceCount = 0;
    boost::shared_ptr<FileSink> sink;
    {
      std::lock_guard lock(g_fileSinkMutex);
      sink.swap(g_fileSink);
    }
    if (sink) {
      logging::core::get()->remove_sink(sink);
      sink->flush();
    }
    ipc::message_queue::remove(queueName(getpid()).c_str());
    return;
  }
  if (senderThread.joinable()) {
    {
      std::lock_guard lock(msgsToBeSentMutex);
      stopMsgsPipeline = true;
    }
    msgsToBeSentCV.notify_all();
    senderThread.join();
  }
}

bool CLogger::logString(TLogLevel level, std::string_view text, bool flush) {
  if (logReferenceCount > 0) {
    auto& lg = source();
    logging::record rec = lg.open_record(logging::keywords::severity = static_cast<logging::trivial::severity_level>(normalised(level)));
    if (rec) {
      // One line in the file whatever the text holds: renderers' and pages' lines included.
      const std::string line = CStringUtils::OneLogLine(text);
      logging::record_ostream stream(rec);
      stream.write(line.data(), static_cast<std::streamsize>(line.size()));
      stream.flush();
      lg.push_record(std::move(rec));
    }
    if (flush) flushLog();
    return true;
  }
  if (!canSendMessages) return false;
  {
    std::lock_guard lock(msgsToBeSentMutex);
    // A renderer that logs faster than the browser takes its lines must not grow without bound.
    if (msgsToBeSent.size() >= kMaxPendingLines) {
      ++droppedLines;
      return false;
    }
    if (droppedLines == 0) {
      msgsToBeSent.push_back({level, std::string(text), flush});
    } else {
      msgsToBeSent.push_back({level, fmt::format("({} earlier lines dropped) {}", droppedLines, text), flush});
      droppedLines = 0;
    }
  }
  msgsToBeSentCV.notify_one();
  return true;
}

bool CLogger::logString(TLogLevel level, std::wstring_view text, bool flush) {
  if (logReferenceCount == 0 && !canSendMessages) return false;
  return logString(level, std::string_view(CStringUtils::StringFromWide(text)), flush);
}

void CLogger::flushLog() {
  std::lock_guard lock(g_fileSinkMutex);
  if (g_fileSink) logging::core::get()->flush();
}

void CLogger::setLogLevelFilter(TLogLevel level) {
  std::lock_guard lock(g_fileSinkMutex);
  if (!g_fileSink) return;
  g_fileSink->set_filter(logging::expressions::attr<logging::trivial::severity_level>("Severity") >=
                         static_cast<logging::trivial::severity_level>(normalised(level)));
}
