#include "src/process_support.h"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <vector>

#include "src/socket_channel.h"

namespace cef_internal {
namespace {

class SocketLink : public RendererLink {
 public:
  SocketLink(int fd, pid_t pid, int link_id, std::weak_ptr<BrowserSide> side, std::shared_ptr<TaskQueue> ui) {
    std::weak_ptr<TaskQueue> weak_ui = ui;
    channel_ = std::make_unique<SocketChannel>(
        fd,
        [side, weak_ui, link_id](IpcFrame frame) {
          if (auto q = weak_ui.lock()) {
            q->PostFn([side, link_id, frame = std::move(frame)]() mutable {
              if (auto s = side.lock()) s->OnRendererFrame(link_id, std::move(frame));
            });
          }
        },
        [side, weak_ui, link_id, pid](bool bad_input) {
          if (bad_input) ::kill(pid, SIGKILL);  // a renderer that sends garbage is not trusted further
          int code = 0;
          bool by_signal = false;
          cef_termination_status_t status = TS_ABNORMAL_TERMINATION;
          if (ReapChild(pid, 3000, code, by_signal) && by_signal) {
            status = code == SIGKILL ? TS_PROCESS_WAS_KILLED : TS_PROCESS_CRASHED;
          }
          if (auto q = weak_ui.lock()) {
            q->PostFn([side, link_id, status, code] {
              if (auto s = side.lock()) s->OnRendererGone(link_id, status, code);
            });
          }
        });
    channel_->Start();
  }

  void Send(const IpcFrame& frame) override { channel_->Send(frame); }

 private:
  std::unique_ptr<SocketChannel> channel_;
};

}  // namespace

std::string RendererProgram(const CefString& configured) {
  if (!configured.empty()) return configured.ToString();
  char path[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return std::string();
  return std::string(path, static_cast<std::size_t>(n));
}

SocketLauncher::SocketLauncher(std::weak_ptr<BrowserSide> side, std::shared_ptr<TaskQueue> ui)
    : side_(std::move(side)), ui_(std::move(ui)) {}

std::unique_ptr<RendererLink> SocketLauncher::Launch(int link_id, CefRefPtr<CefCommandLine> command_line) {
  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return nullptr;
  command_line->AppendSwitchWithValue("renderer-fd", std::to_string(kChildSocketFd));
  std::vector<CefString> argv;
  command_line->GetArgv(argv);
  std::vector<std::string> args;
  for (const CefString& a : argv) args.push_back(a.ToString());
  const pid_t pid = SpawnRenderer(args, sv[1]);
  ::close(sv[1]);
  if (pid < 0) {
    ::close(sv[0]);
    return nullptr;
  }
  return std::make_unique<SocketLink>(sv[0], pid, link_id, side_, ui_);
}

ThreadFetcher::ThreadFetcher(std::shared_ptr<TaskQueue> ui) : ui_(std::move(ui)) {}

ThreadFetcher::~ThreadFetcher() {
  cancel_ = true;
  std::list<Worker> workers;
  {
    std::lock_guard lock(mu_);
    workers.swap(workers_);
  }
  for (Worker& w : workers) w.thread.join();
}

void ThreadFetcher::JoinFinished() {
  std::list<Worker> done;
  {
    std::lock_guard lock(mu_);
    for (auto it = workers_.begin(); it != workers_.end();) {
      if (*it->finished) {
        done.splice(done.end(), workers_, it++);
      } else {
        ++it;
      }
    }
  }
  for (Worker& w : done) w.thread.join();
}

void ThreadFetcher::Fetch(const std::string& url, std::function<void(FetchResult)> done) {
  JoinFinished();
  auto finished = std::make_shared<std::atomic<bool>>(false);
  ++in_flight_;
  std::weak_ptr<TaskQueue> ui = ui_;
  std::thread t([this, url, done = std::move(done), ui, finished]() mutable {
    pthread_setname_np(pthread_self(), "cef-fetch");
    FetchResult result = FetchUrl(url, FetchLimits(), &cancel_);
    if (auto q = ui.lock()) {
      q->PostFn([done = std::move(done), result = std::move(result)]() mutable { done(std::move(result)); });
    }
    --in_flight_;
    *finished = true;
    // A waiter that saw the completion posted may still have counted this fetch as in flight.
    if (auto q = ui.lock()) q->Wake();
  });
  std::lock_guard lock(mu_);
  workers_.push_back(Worker{std::move(t), finished});
}

}  // namespace cef_internal
