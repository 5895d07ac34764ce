#pragma once
// ServerProcess: the common base of fixtures that run a real server program on loopback.
//
// Each fixture gets a private temporary folder (removed at the end). Start() picks free ports
// on 127.0.0.1, asks the subclass to write its configuration for them (Prepare), starts the
// program with posix_spawn (an argument vector, never a shell) in its own process group, with
// stdout/stderr going to files in the folder, and waits until the program listens on every
// port (at most StartTimeout). When the program reports "Address already in use" (another
// process took a picked port in the meantime) it tries again with new ports. A failure message
// carries the program's own output and logs.
//
// Stop() sends SIGTERM, then SIGKILL after StopTimeout, and reaps the process; the destructor
// stops it. Kill() ends it at once with SIGKILL (a server dying mid-stream). Restart() stops
// and starts it again on the same ports, writing the configuration afresh.
//
// Used from one thread (the test's).

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "testpeers/peerstatus.h"
#include "testpeers/tempdirectory.h"

namespace quenth::testpeers {

class ServerProcess {
 public:
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;
  virtual ~ServerProcess();

  PeerStatus Start();
  void Stop();
  void Kill();
  PeerStatus Restart();

  // Whether the program still runs (reaps it when it has ended on its own).
  bool IsRunning();
  pid_t Pid() const { return pid_; }

  // The private folder of this server: configuration, logs and data files.
  const std::filesystem::path& Directory() const { return directory_.Path(); }
  // The ports of the current run, in the order the subclass asked for them; empty before Start.
  const std::vector<std::uint16_t>& Ports() const { return ports_; }
  // The program's stdout, stderr and log files as they are now, each under a heading.
  std::string CollectLogs() const;

 protected:
  // `name` appears in messages and in the folder name ("nginx-rtmp").
  explicit ServerProcess(std::string name);

  // How many loopback ports the server listens on.
  virtual std::size_t PortCount() const { return 1; }
  // Writes the configuration for `ports` into Directory() and returns the argument vector;
  // argv[0] is the full path of the program.
  virtual std::vector<std::string> Prepare(const std::vector<std::uint16_t>& ports) = 0;
  // Log files of the server besides its stdout and stderr, for failure messages.
  virtual std::vector<std::filesystem::path> LogFiles() const { return {}; }

  const std::string& Name() const { return name_; }

  std::chrono::milliseconds start_timeout_{10000};
  std::chrono::milliseconds stop_timeout_{5000};

 private:
  PeerStatus Launch(bool* addressInUse);
  // Reaps the process after it has ended, ending what is left of its process group first.
  void Reap();
  // Signals the process group; true when the leader ended within stop_timeout_.
  bool SignalAndWait(int signal);
  std::string LogsSince(const std::vector<std::uintmax_t>& offsets) const;
  std::vector<std::filesystem::path> AllLogFiles() const;
  std::vector<std::uintmax_t> LogSizes() const;

  std::string name_;
  TempDirectory directory_;
  std::vector<std::uint16_t> ports_;
  pid_t pid_ = -1;
};

}  // namespace quenth::testpeers
