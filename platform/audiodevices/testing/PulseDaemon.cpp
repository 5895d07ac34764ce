#include "audiodevices/testing/PulseDaemon.h"

#include "testpeers/spawnprocess.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using namespace quenth::testpeers;

namespace {
constexpr const char* kPulseAudio = "/usr/bin/pulseaudio";
constexpr const char* kToolFolder = "/usr/bin/";
constexpr std::chrono::seconds kStopTimeout{5};

// The socket file appears when the daemon binds it, a moment before it listens: only a connection
// that goes through says the daemon takes clients.
bool acceptsConnections(const fs::path& socketPath) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = socketPath.string();
  if (path.size() >= sizeof address.sun_path) return false;
  path.copy(address.sun_path, path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}
}  // namespace

CPulseDaemon::CPulseDaemon(std::vector<std::string> modules)
    : folder_("pulse-daemon"), modules_(std::move(modules)), socket_(folder_.Path() / "native") {
  const fs::path home = folder_.Path() / "home";
  const fs::path runtime = folder_.Path() / "runtime";
  fs::create_directories(home / ".config");
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
  setenv("PULSE_COOKIE", (folder_.Path() / "cookie").c_str(), 1);
  setenv("PULSE_SERVER", server().c_str(), 1);
}

CPulseDaemon::~CPulseDaemon() { stop(); }

std::string CPulseDaemon::server() const { return "unix:" + socket_.string(); }

bool CPulseDaemon::start(std::string* error) {
  std::vector<std::string> arguments{kPulseAudio,      "-n",
                                     "--daemonize=no", "--exit-idle-time=-1",
                                     "--system=false", "--use-pid-file=no",
                                     "--disable-shm=yes", "--log-target=stderr"};
  for (const auto& module : modules_) {
    arguments.push_back("-L");
    arguments.push_back(module);
  }
  // Modules load in order: the socket appears once the test's devices exist.
  arguments.push_back("-L");
  arguments.push_back("module-native-protocol-unix auth-anonymous=1 socket=" + socket_.string());
  std::string spawnError;
  pid_ = SpawnProcess(arguments, folder_.Path(), {}, folder_.Path() / "daemon.out", folder_.Path() / "daemon.err",
                      &spawnError);
  if (pid_ < 0) {
    if (error != nullptr) *error = spawnError;
    return false;
  }
  const bool up = pollUntil([&] { return acceptsConnections(socket_) || HasExited(pid_); }, kStartTimeout) &&
                  !HasExited(pid_);
  if (!up) {
    if (error != nullptr) *error = "pulseaudio did not start:\n" + readFile(folder_.Path() / "daemon.err");
    stop();
  }
  return up;
}

void CPulseDaemon::stop() {
  if (pid_ < 0) return;
  kill(pid_, SIGTERM);
  WaitForExit(pid_, kStopTimeout);
  ReapProcessGroup(pid_);
  pid_ = -1;
}

ProgramResult CPulseDaemon::pactl(const std::vector<std::string>& arguments) {
  std::vector<std::string> command{std::string(kToolFolder) + "pactl", "--server=" + server()};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return RunProgram(command, std::chrono::seconds(20));
}

pid_t CPulseDaemon::startTool(const std::vector<std::string>& arguments, const fs::path& input, const fs::path& output) {
  if (arguments.empty()) return -1;
  std::vector<std::string> command{std::string(kToolFolder) + arguments.front(), "--server=" + server()};
  command.insert(command.end(), arguments.begin() + 1, arguments.end());
  std::string error;
  return SpawnProcess(command, folder_.Path(), input, output, folder_.Path() / (arguments.front() + ".err"), &error);
}

void CPulseDaemon::endTool(pid_t pid) {
  if (pid < 0) return;
  kill(pid, SIGTERM);
  WaitForExit(pid, kStopTimeout);
  ReapProcessGroup(pid);
}
