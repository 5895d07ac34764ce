#include "app_update/DownloadDelegate.h"

#include "app_base/Logger.h"
#include "app_services/MacPlatformUtils.h"
#include "app_services/TaskExecutor.h"
#include "app_update/DownloadProgress.h"
#include "app_update/InstallerHelper.h"
#include "app_update/UpdateArchive.h"
#include "app_update/UpdatePage.h"
#include "mac/NSWorkspace.h"

#include "include/cef_task.h"
#include "include/cef_urlrequest.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <fcntl.h>
#include <fmt/format.h>
#include <fmt/xchar.h>
#include <mutex>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
constexpr const char* kArchive = "VelnorQuenthInstaller.zip";
constexpr const char* kInstaller = "VelnorQuenthInstaller.app";
// The request's time-out: the download fails when this long passes without an answer or data; a
// slow download that keeps receiving goes on.
constexpr std::chrono::seconds kRequestTimeout{600};
constexpr std::chrono::seconds kCancelWait{30};

// Runs on the browser's UI thread: the page's progress bar, or a cancellation when no browser is
// left to show it.
void onUi(std::function<void(IUpdatePage*)> fn) {
  CefPostTask(TID_UI, new CTaskExecutor([fn] { fn(IUpdatePage::current()); }));
}

class DownloadClient : public CefURLRequestClient {
 public:
  DownloadClient(CDownloadDelegate& delegate, int fd) : delegate_(delegate), fd_(fd) {}

  void OnRequestComplete(CefRefPtr<CefURLRequest> request) override {
    std::lock_guard lock(mutex_);
    status_ = request->GetRequestStatus();
    auto response = request->GetResponse();
    httpStatus_ = response ? response->GetStatus() : 0;
    done_ = true;
    cv_.notify_all();
  }
  void OnUploadProgress(CefRefPtr<CefURLRequest>, int64_t, int64_t) override {}
  void OnDownloadProgress(CefRefPtr<CefURLRequest> request, int64_t current, int64_t total) override {
    touch();
    if (!begun_) {
      begun_ = true;
      CLogger::logString(kLogInfo, "Update Workflow: Started Downloading Payload");
    }
    delegate_.expectedBytes = total > 0 ? total : 0;
    delegate_.receivedData = current;
    if (delegate_.expectedBytes == 0 || cancelled_) return;
    IDownloadProgress* progress = delegate_.progress;
    if (progress != nullptr && progress->needCancellation()) {
      cancelled_ = true;
      onUi([](IUpdatePage* client) {
        if (client) client->executeJs(L"showProgressBar(false, 0);");
      });
      request->Cancel();
      progress->setNeedCancellation();
      return;
    }
    const int percent = static_cast<int>(std::ceil(static_cast<double>(current) * 100 / static_cast<double>(total)));
    CefRefPtr<CefURLRequest> held(request);
    onUi([held, percent](IUpdatePage* client) {
      if (!client || client->getBrowserList().empty()) {
        held->Cancel();
        return;
      }
      client->executeJs(fmt::format(L"showProgressBar(true, {});", percent));
    });
  }
  void OnDownloadData(CefRefPtr<CefURLRequest> request, const void* data, std::size_t length) override {
    touch();
    const auto* bytes = static_cast<const char*>(data);
    while (length > 0) {
      ssize_t n = ::write(fd_, bytes, length);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        writeFailed_ = true;
        request->Cancel();
        return;
      }
      bytes += n;
      length -= static_cast<size_t>(n);
    }
  }
  bool GetAuthCredentials(bool, const CefString&, int, const CefString&, const CefString&,
                          CefRefPtr<CefAuthCallback>) override {
    return false;
  }

  // Waits for the end of the download; false when it went `idle` without an answer or data.
  bool wait(std::chrono::seconds idle) {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (cv_.wait_until(lock, lastActivity_ + idle, [this] { return done_; })) return true;
      if (std::chrono::steady_clock::now() >= lastActivity_ + idle) return false;
    }
  }
  bool succeeded() {
    std::lock_guard lock(mutex_);
    return status_ == UR_SUCCESS && httpStatus_ >= 200 && httpStatus_ < 300 && !writeFailed_;
  }
  bool cancelled() const { return cancelled_; }

 private:
  void touch() {
    std::lock_guard lock(mutex_);
    lastActivity_ = std::chrono::steady_clock::now();
  }
  CDownloadDelegate& delegate_;
  int fd_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  cef_urlrequest_status_t status_ = UR_UNKNOWN;
  int httpStatus_ = 0;
  // The engine calls the client of a request made here on its worker thread only.
  bool begun_ = false;
  bool cancelled_ = false;
  bool writeFailed_ = false;
  std::chrono::steady_clock::time_point lastActivity_ = std::chrono::steady_clock::now();
  IMPLEMENT_REFCOUNTING(DownloadClient);
};
}  // namespace

bool CDownloadDelegate::startDownloadingURL(const std::string& url) {
  expectedBytes = 0;
  receivedData = 0;
  // A folder of our own: nobody else can place or swap the archive or the installer in it.
  std::string pattern = (fs::path(CPlatformUtils::getTempFilePath()) / CUpdateArchive::kUpdateFolderPattern).string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    CLogger::logString(kLogWarning, "Update Workflow: Download of new Installer failed!");
    return false;
  }
  folder_ = pattern;
  // Gone again unless the installer starts from it (the installer deletes it when done).
  bool keepFolder = false;
  struct FolderRemover {
    const fs::path& folder;
    const bool& keep;
    ~FolderRemover() {
      std::error_code ignored;
      if (!keep) fs::remove_all(folder, ignored);
    }
  } remover{folder_, keepFolder};
  const fs::path archive = folder_ / kArchive;
  int fd = ::open(archive.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    CLogger::logString(kLogWarning, "Update Workflow: Download of new Installer failed!");
    return false;
  }
  CefRefPtr<CefRequest> request = CefRequest::Create();
  request->SetURL(url);
  request->SetMethod("GET");
  CefRefPtr<DownloadClient> client(new DownloadClient(*this, fd));
  CefRefPtr<CefURLRequest> transfer = CefURLRequest::Create(request, client.get(), nullptr);
  bool ended = transfer && client->wait(kRequestTimeout);
  if (transfer && !ended) {
    transfer->Cancel();
    client->wait(kCancelWait);
  }
  ::close(fd);
  if (client->cancelled()) return true;
  if (!ended || !client->succeeded()) {
    CLogger::logString(kLogWarning, "Update Workflow: Download of new Installer failed!");
    return false;
  }
  keepFolder = finish();
  return keepFolder;
}

bool CDownloadDelegate::finish() {
  CLogger::logString(kLogInfo, "Update Workflow: Finished Downloading Payload");
  const fs::path archive = folder_ / kArchive;
  const fs::path installer = folder_ / kInstaller;
  int status = -1;
  const auto outcome = CUpdateArchive::unpack(archive, folder_, CUpdateArchive::kMaxUnpackedBytes, status);
  std::error_code ignored;
  fs::remove(archive, ignored);  // unpacked, or of no use
  if (outcome == CUpdateArchive::Outcome::kTooLarge) {
    CLogger::logString(kLogError, fmt::format("Update Workflow: the installer archive unpacks to more than {} bytes",
                                              CUpdateArchive::kMaxUnpackedBytes));
  } else if (outcome == CUpdateArchive::Outcome::kHoldsLinks) {
    CLogger::logString(kLogError, "Update Workflow: the installer archive holds links");
  }
  auto executable = outcome == CUpdateArchive::Outcome::kUnpacked ? NSWorkspace::executableOfBundle(installer.string())
                                                                   : std::nullopt;
  if (!executable) {
    CLogger::logString(kLogError, fmt::format("Update Workflow: Failed to extract new installer: Error code {}", status));
    return false;
  }
  CLogger::logString(kLogInfo, "Update Workflow: Launching Downloaded installer");
  std::vector<std::string> arguments{"-updatelaunch", "YES", "-quenthprotolink"};
  if (const std::string link = CInstallerHelper::relaunchLink(); !link.empty()) arguments.push_back(link);
  if (!NSWorkspace::sharedWorkspace().launchApplicationAtPath(installer.string(), arguments)) {
    CLogger::logString(kLogError, "Update Workflow: the downloaded installer did not start");
    return false;
  }
  if (progress != nullptr) progress->Complete(L"Download URL");
  return true;
}
