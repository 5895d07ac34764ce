// The pieces of a real multi-process engine: renderers started as child processes over socket
// pairs, and page fetches on worker threads.
#pragma once

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "src/browser_side.h"

namespace cef_internal {

class SocketLauncher : public RendererLauncher {
 public:
  SocketLauncher(std::weak_ptr<BrowserSide> side, std::shared_ptr<TaskQueue> ui);
  std::unique_ptr<RendererLink> Launch(int link_id, CefRefPtr<CefCommandLine> command_line) override;

 private:
  std::weak_ptr<BrowserSide> side_;
  std::shared_ptr<TaskQueue> ui_;
};

// Fetches on one thread per page load ("cef-fetch"); completions are posted to the UI queue.
class ThreadFetcher : public Fetcher {
 public:
  explicit ThreadFetcher(std::shared_ptr<TaskQueue> ui);
  ~ThreadFetcher() override;  // cancels the fetches in flight and waits for their threads
  void Fetch(const std::string& url, std::function<void(FetchResult)> done) override;
  int in_flight() const { return in_flight_; }

 private:
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> finished;
  };
  void JoinFinished();

  std::shared_ptr<TaskQueue> ui_;
  std::mutex mu_;
  std::list<Worker> workers_;
  std::atomic<int> in_flight_{0};
  std::atomic<bool> cancel_{false};
};

// The program that renderers run: the browser's subprocess path, else this executable.
std::string RendererProgram(const CefString& configured);

}  // namespace cef_internal
