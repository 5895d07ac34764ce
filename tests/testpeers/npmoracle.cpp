#include "testpeers/npmoracle.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace quenth::testpeers {
namespace fs = std::filesystem;

namespace {

// Holds an exclusive flock for its lifetime; the lock goes with the descriptor.
class FolderLock {
public:
    explicit FolderLock(const fs::path& path)
        : m_fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        if (m_fd >= 0) {
            while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    ~FolderLock() {
        if (m_fd >= 0) ::close(m_fd);
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    bool held() const { return m_fd >= 0; }

private:
    int m_fd;
};

}  // namespace

ProgramResult InstallNpmOracle(const fs::path& from, const fs::path& to, std::initializer_list<const char*> files,
                               const fs::path& marker) {
    fs::create_directories(to.parent_path());
    const FolderLock lock(fs::path(to.string() + ".lock"));
    if (!lock.held()) {
        ProgramResult failed;
        failed.command = "npm ci --prefix " + to.string();
        failed.errors = "cannot open the install lock next to " + to.string();
        return failed;
    }
    if (fs::exists(to / marker)) {
        ProgramResult done;
        done.started = true;
        done.exit_code = 0;
        done.command = "npm ci --prefix " + to.string() + " (already installed)";
        return done;
    }
    fs::create_directories(to);
    for (const char* f : files) fs::copy_file(from / f, to / f, fs::copy_options::overwrite_existing);
    // npm's cache, logs and update check go beside the install, never into the user's ~/.npm.
    return RunProgram({"/usr/bin/npm", "ci", "--no-audit", "--no-fund", "--no-update-notifier", "--cache",
                       (to / ".npm-cache").string(), "--prefix", to.string()},
                      std::chrono::seconds(180));
}

}  // namespace quenth::testpeers
