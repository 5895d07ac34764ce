#pragma once
// WaitForFileText: waits until the file holds the text, woken by the kernel's file-change
// events (inotify on the file's folder) rather than by polling; false at the time-out. For
// peers in other processes that report through files they write (access logs).

#include <chrono>
#include <filesystem>
#include <string>

namespace quenth::testpeers {

bool WaitForFileText(const std::filesystem::path& file, const std::string& text, std::chrono::milliseconds timeout);

}  // namespace quenth::testpeers
