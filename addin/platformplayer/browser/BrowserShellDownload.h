#pragma once
// The download of the browser-engine helper's archive into the add-in folder, on the main run
// loop (libcurl's multi interface serviced from a loop timer), and the process's one download
// state that script polls.
#include <cstdint>
#include <string>

class MainRunLoop;

struct BrowserShellDownloadState {
    static constexpr int32_t kSuccess = 0;
    static constexpr int32_t kFailure = 4;
    int32_t status = kFailure;
    bool complete = false;
    int32_t progress = 0;
    bool progressChanged = false;
    // Transfers under way; several may run at once and all write this one state.
    int32_t running = 0;
};

// Main thread only.
BrowserShellDownloadState& BrowserShellDownload();
// "CefSuccess", "CefAddressNotFound", "CefInvalidZipDownloaded", "CefSignAuthFailed", else
// "CefUnknownFailure".
const char* BrowserShellStatusName(int32_t status);
// The percentage after `received` of `expected` bytes (64-bit division); sets progressChanged
// only when it differs. Nothing when nothing is expected.
void ReportBrowserShellProgress(int64_t received, int64_t expected);

// Starts fetching the http or https URL into the add-in folder under the URL's last path
// component (written to a new file renamed into place when the transfer ends well); at its end
// an archive named "reduvurazedurad.zip" is unpacked and checked as PrepareBrowserShellApp does,
// then the state reads complete with its status. False: an empty URL (the state then reads
// complete and failed), a folder that cannot be made, or a URL that cannot be fetched.
bool DownloadBrowserShellApp(MainRunLoop* loop, const std::string& addinFolder, const std::string& url,
                             const std::string& certificatePath);
