#include "testpeers/serverprocess.h"

#include <signal.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "testpeers/loopbackports.h"
#include "testpeers/spawnprocess.h"
#include "testpeers/waitfor.h"

namespace quenth::testpeers {
namespace {

constexpr int kStartAttempts = 5;
constexpr std::uintmax_t kLogTailBytes = 8192;

std::string ReadFrom(const std::filesystem::path& path, std::uintmax_t offset) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  in.seekg(0, std::ios::end);
  const auto size = static_cast<std::uintmax_t>(in.tellg());
  if (offset > size) offset = 0;  // truncated or rewritten since
  if (size - offset > kLogTailBytes) offset = size - kLogTailBytes;
  in.seekg(static_cast<std::streamoff>(offset));
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

ServerProcess::ServerProcess(std::string name) : name_(std::move(name)), directory_(name_) {}

ServerProcess::~ServerProcess() { Stop(); }

std::vector<std::filesystem::path> ServerProcess::AllLogFiles() const {
  std::vector<std::filesystem::path> files{Directory() / "stdout.log", Directory() / "stderr.log"};
  for (auto& file : LogFiles()) files.push_back(file);
  return files;
}

std::vector<std::uintmax_t> ServerProcess::LogSizes() const {
  std::vector<std::uintmax_t> sizes;
  for (const auto& file : AllLogFiles()) {
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    sizes.push_back(error ? 0 : size);
  }
  return sizes;
}

std::string ServerProcess::LogsSince(const std::vector<std::uintmax_t>& offsets) const {
  std::ostringstream out;
  const auto files = AllLogFiles();
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string text = ReadFrom(files[i], i < offsets.size() ? offsets[i] : 0);
    if (text.empty()) continue;
    out << "\n--- " << files[i].filename().string() << " ---\n" << text;
  }
  return out.str();
}

std::string ServerProcess::CollectLogs() const { return LogsSince({}); }

PeerStatus ServerProcess::Start() {
  if (pid_ > 0) return PeerStatus::Failed(name_ + " is already running");
  PeerStatus status = PeerStatus::Failed(name_ + " was not started");
  for (int attempt = 1; attempt <= kStartAttempts; ++attempt) {
    try {
      ports_ = PickFreeLoopbackPorts(PortCount());
    } catch (const std::exception& error) {
      return PeerStatus::Failed(name_ + ": " + error.what());
    }
    bool addressInUse = false;
    status = Launch(&addressInUse);
    if (status.ok() || !addressInUse) return status;
  }
  return status;
}

PeerStatus ServerProcess::Restart() {
  Stop();
  if (ports_.empty()) return Start();
  bool addressInUse = false;
  return Launch(&addressInUse);
}

PeerStatus ServerProcess::Launch(bool* addressInUse) {
  std::vector<std::string> arguments;
  try {
    arguments = Prepare(ports_);
  } catch (const std::exception& error) {
    return PeerStatus::Failed(name_ + ": cannot write its configuration: " + error.what());
  }
  const auto offsets = LogSizes();
  std::string error;
  const pid_t pid = SpawnProcess(arguments, Directory(), {}, Directory() / "stdout.log",
                                 Directory() / "stderr.log", &error);
  if (pid < 0) return PeerStatus::Failed(name_ + ": " + error);
  pid_ = pid;

  // Until it listens on every port, or ends (a port taken meanwhile, a bad configuration).
  bool exited = false;
  const bool listening = PollUntil(
      [&] {
        exited = HasExited(pid_);
        if (exited) return true;
        for (auto port : ports_)
          if (!IsListening(port, pid_)) return false;
        return true;
      },
      start_timeout_);
  if (exited) {
    Reap();
    const std::string logs = LogsSince(offsets);
    *addressInUse = logs.find("Address already in use") != std::string::npos;
    return PeerStatus::Failed(name_ + " ended before it listened on its ports" + logs);
  }
  if (listening) return PeerStatus::Ok();
  Stop();
  return PeerStatus::Failed(name_ + " did not listen on its ports within " +
                            std::to_string(start_timeout_.count()) + " ms" + LogsSince(offsets));
}

void ServerProcess::Reap() {
  ReapProcessGroup(pid_);
  pid_ = -1;
}

bool ServerProcess::SignalAndWait(int signal) {
  ::kill(-pid_, signal);
  return WaitForExit(pid_, stop_timeout_);
}

void ServerProcess::Stop() {
  if (pid_ <= 0) return;
  if (SignalAndWait(SIGTERM) || SignalAndWait(SIGKILL)) {
    Reap();
  } else {
    // A process that survives SIGKILL this long is stuck in the kernel; leave it rather than
    // hang the test.
    pid_ = -1;
  }
}

void ServerProcess::Kill() {
  if (pid_ <= 0) return;
  if (SignalAndWait(SIGKILL)) {
    Reap();
  } else {
    pid_ = -1;
  }
}

bool ServerProcess::IsRunning() {
  if (pid_ <= 0) return false;
  if (!HasExited(pid_)) return true;
  Reap();
  return false;
}

}  // namespace quenth::testpeers
