#include "mac/NSURLCredentialStorage.h"

#include "mac/SecretServiceItems.h"

#include <gio/gio.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <thread>
#include <charconv>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <pwd.h>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
std::mutex g_mutex;
fs::path g_testFile;
std::optional<NSURLCredentialStorage::Backend> g_backend;

std::string escapeField(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '%': out += "%25"; break;
      case '\t': out += "%09"; break;
      case '\n': out += "%0A"; break;
      case '\r': out += "%0D"; break;
      default: out += c;
    }
  }
  return out;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::optional<std::string> unescapeField(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    int high = hexValue(text[i + 1]);
    int low = hexValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

std::string homeFolder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return home;
  const passwd* pw = getpwuid(getuid());
  return pw != nullptr && pw->pw_dir != nullptr ? pw->pw_dir : "/";
}

// Serialises the processes of the user on the store: an exclusive lock on a file beside it.
class StoreLock {
 public:
  explicit StoreLock(const fs::path& store) {
    fs::path lock = store;
    lock += ".lock";
    fd_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~StoreLock() {
    if (fd_ >= 0) {
      ::flock(fd_, LOCK_UN);
      ::close(fd_);
    }
  }
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;

 private:
  int fd_ = -1;
};

std::vector<NSKeychainItem> readStore(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return NSURLCredentialStorage::decodeItems(text.str());
}

bool writeStore(const fs::path& file, const std::vector<NSKeychainItem>& items) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  ::chmod(file.parent_path().c_str(), 0700);
  std::string temp = file.string() + ".XXXXXX";
  int fd = ::mkstemp(temp.data());  // created 0600
  if (fd < 0) return false;
  const std::string text = NSURLCredentialStorage::encodeItems(items);
  size_t written = 0;
  while (written < text.size()) {
    ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  bool ok = written == text.size() && ::fsync(fd) == 0;
  ::close(fd);
  if (!ok || ::rename(temp.c_str(), file.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

bool sameItem(const NSKeychainItem& a, const NSKeychainItem& b) {
  return a.account == b.account && a.server == b.server && a.protocol == b.protocol && a.port == b.port;
}

bool ofAccount(const NSKeychainItem& item, const std::string& account, const std::optional<std::string>& server) {
  return item.account == account && (!server || item.server == *server);
}

// `items` with `newer` in place of the items they replace.
void overlay(std::vector<NSKeychainItem>& items, const std::vector<NSKeychainItem>& newer) {
  for (const NSKeychainItem& item : newer) {
    std::erase_if(items, [&item](const NSKeychainItem& other) { return sameItem(item, other); });
    items.push_back(item);
  }
}

// Replaces (or, without `item`, takes away) the file's item of the same key; under g_mutex.
void putInFile(const NSKeychainItem& key, const NSKeychainItem* item) {
  const fs::path file = NSURLCredentialStorage::storeFile();
  StoreLock fileLock(file);
  auto items = readStore(file);
  const size_t removed = std::erase_if(items, [&key](const NSKeychainItem& other) { return sameItem(key, other); });
  if (item != nullptr) items.push_back(*item);
  if (item != nullptr || removed != 0) writeStore(file, items);
}

// Stores in the secret service off the caller's thread: the service holds a store for as long
// as its prompt is open (the password of a new keyring), and the page that saves must not wait
// for the user. One thread, the stores in order. A store the service refuses (the prompt
// cancelled) keeps the item in the file, said once on standard error. Lock order: g_mutex, then
// the writer's own; the thread never holds its own while it takes g_mutex or asks the service.
class CServiceWriter {
 public:
  static CServiceWriter& instance() {
    static CServiceWriter writer;
    return writer;
  }
  void store(NSKeychainItem item) {
    {
      std::lock_guard lock(mutex_);
      if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
      queue_.push_back(std::move(item));
    }
    changed_.notify_all();
  }
  // The items handed over that the service may not have yet, oldest first.
  std::vector<NSKeychainItem> pending() {
    std::lock_guard lock(mutex_);
    std::vector<NSKeychainItem> items;
    if (writing_) items.push_back(*writing_);
    items.insert(items.end(), queue_.begin(), queue_.end());
    return items;
  }
  // Drops the waiting stores of the account (of one server) and waits for the one being made:
  // a deletion that follows is not undone by an earlier store. The number dropped.
  size_t drop(const std::string& account, const std::optional<std::string>& server) {
    std::unique_lock lock(mutex_);
    const size_t dropped = std::erase_if(queue_, [&](const NSKeychainItem& item) { return ofAccount(item, account, server); });
    changed_.wait(lock, [this] { return !writing_; });
    return dropped;
  }
  void settle() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !writing_ && queue_.empty(); });
  }
  ~CServiceWriter() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    // A prompt still open at the end: its item goes to the file with those that wait.
    g_cancellable_cancel(cancel_);
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
    g_object_unref(cancel_);
  }

 private:
  CServiceWriter() : cancel_(g_cancellable_new()) {}

  void run() {
    // Thread names are 15 characters at most.
    pthread_setname_np(pthread_self(), "KeychainStore");
    for (;;) {
      NSKeychainItem item;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;
        item = queue_.front();
        queue_.pop_front();
        writing_ = item;
      }
      const bool stored = !g_cancellable_is_cancelled(cancel_) && SecretServiceItems::store(item, cancel_);
      fs::path file;
      {
        std::lock_guard files(g_mutex);
        // Stored: an item kept in the file before is older; refused: the file keeps this one.
        putInFile(item, stored ? nullptr : &item);
        file = NSURLCredentialStorage::storeFile();
      }
      if (!stored && !warned_.exchange(true)) {
        std::fprintf(stderr,
                     "Velnor Quenth: the secret service did not store a keychain item (refused or its prompt "
                     "cancelled); it is kept in the file %s (readable by you alone, not encrypted)\n",
                     file.c_str());
      }
      {
        std::lock_guard lock(mutex_);
        writing_.reset();
      }
      changed_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<NSKeychainItem> queue_;
  std::optional<NSKeychainItem> writing_;
  bool stopping_ = false;
  std::atomic<bool> warned_{false};
  GCancellable* cancel_;
  std::thread thread_;
};
}  // namespace

NSURLCredentialStorage& NSURLCredentialStorage::sharedCredentialStorage() {
  static NSURLCredentialStorage storage;
  return storage;
}

void NSURLCredentialStorage::setStoreFileForTesting(const fs::path& file) {
  std::lock_guard lock(g_mutex);
  g_testFile = file;
}

namespace {
// Under g_mutex.
NSURLCredentialStorage::Backend chooseBackend() {
  using Backend = NSURLCredentialStorage::Backend;
  if (!g_testFile.empty()) return Backend::file;
  if (!g_backend) {
    g_backend = SecretServiceItems::serviceAnswers() ? Backend::secretService : Backend::file;
    // Said once in a run: not again by this process (a test's new choice) nor by those it started.
    static bool told = false;
    if (*g_backend == Backend::file && !told && std::getenv(NSURLCredentialStorage::kChosenVariable) == nullptr) {
      told = true;
      std::fprintf(stderr,
                   "Velnor Quenth: no secret service answers on the session bus; the keychain is the file %s "
                   "(readable by you alone, not encrypted)\n",
                   NSURLCredentialStorage::storeFile().c_str());
    }
  }
  return *g_backend;
}

// Under g_mutex: the file's items, and with the secret service `fromService` with the items it
// refused (in the file) and those it has not stored yet.
std::vector<NSKeychainItem> storedItems(std::vector<NSKeychainItem> fromService, bool service) {
  const fs::path file = NSURLCredentialStorage::storeFile();
  StoreLock fileLock(file);
  overlay(fromService, readStore(file));
  if (service) overlay(fromService, CServiceWriter::instance().pending());
  return fromService;
}
}  // namespace

void NSURLCredentialStorage::chooseForThisRun() {
  backend();
  sayNothingInThisRun();
}

void NSURLCredentialStorage::sayNothingInThisRun() { ::setenv(kChosenVariable, "1", 1); }

NSURLCredentialStorage::Backend NSURLCredentialStorage::backend() {
  std::lock_guard lock(g_mutex);
  return chooseBackend();
}

void NSURLCredentialStorage::setBackendForTesting(std::optional<Backend> backend) {
  std::lock_guard lock(g_mutex);
  g_backend = backend;
}

fs::path NSURLCredentialStorage::storeFile() {
  if (!g_testFile.empty()) return g_testFile;
  const char* data = std::getenv("XDG_DATA_HOME");
  fs::path base = data != nullptr && *data == '/' ? fs::path(data) : fs::path(homeFolder()) / ".local" / "share";
  return base / "VelnorQuenth" / "keychain";
}

void NSURLCredentialStorage::setCredential(const NSURLCredential& credential, const NSURLProtectionSpace& space) {
  std::lock_guard lock(g_mutex);
  NSKeychainItem item{credential.user, space.host, space.protocol, space.port, credential.password};
  if (chooseBackend() == Backend::secretService) {
    CServiceWriter::instance().store(std::move(item));
    return;
  }
  const fs::path file = storeFile();
  StoreLock fileLock(file);
  auto items = readStore(file);
  std::erase_if(items, [&item](const NSKeychainItem& other) { return sameItem(item, other); });
  items.push_back(std::move(item));
  writeStore(file, items);
}

std::map<std::string, NSURLCredential> NSURLCredentialStorage::credentialsForProtectionSpace(
    const NSURLProtectionSpace& space) {
  std::lock_guard lock(g_mutex);
  std::map<std::string, NSURLCredential> result;
  const bool service = chooseBackend() == Backend::secretService;
  auto items = storedItems(
      service ? SecretServiceItems::find(std::nullopt, space.host, space.protocol, space.port) : std::vector<NSKeychainItem>(),
      service);
  for (auto& item : items) {
    if (item.server == space.host && item.protocol == space.protocol && item.port == space.port) {
      result[item.account] = NSURLCredential{item.account, std::move(item.password)};
    }
  }
  return result;
}

std::vector<NSKeychainItem> NSURLCredentialStorage::findItems(const std::string& account,
                                                              const std::optional<std::string>& server) {
  std::lock_guard lock(g_mutex);
  const bool service = chooseBackend() == Backend::secretService;
  auto items = storedItems(
      service ? SecretServiceItems::find(account, server, std::nullopt, std::nullopt) : std::vector<NSKeychainItem>(),
      service);
  std::erase_if(items, [&](const NSKeychainItem& item) { return !ofAccount(item, account, server); });
  return items;
}

size_t NSURLCredentialStorage::deleteItems(const std::string& account, const std::optional<std::string>& server) {
  size_t removed = 0;
  if (backend() == Backend::secretService) {
    // Outside g_mutex: the store being made finishes first, and it takes g_mutex.
    removed += CServiceWriter::instance().drop(account, server);
    removed += SecretServiceItems::remove(account, server);
  }
  std::lock_guard lock(g_mutex);
  // The file: the store, or the items the service refused.
  const fs::path file = storeFile();
  StoreLock fileLock(file);
  auto items = readStore(file);
  const size_t fromFile = std::erase_if(items, [&](const NSKeychainItem& item) { return ofAccount(item, account, server); });
  if (fromFile != 0) writeStore(file, items);
  return removed + fromFile;
}

void NSURLCredentialStorage::waitForWrites() { CServiceWriter::instance().settle(); }

std::string NSURLCredentialStorage::encodeItems(const std::vector<NSKeychainItem>& items) {
  std::string text;
  for (const auto& item : items) {
    text += escapeField(item.account) + '\t' + escapeField(item.server) + '\t' + escapeField(item.protocol) + '\t' +
            std::to_string(item.port) + '\t' + escapeField(item.password) + '\n';
  }
  return text;
}

std::vector<NSKeychainItem> NSURLCredentialStorage::decodeItems(std::string_view text) {
  std::vector<NSKeychainItem> items;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    std::vector<std::string_view> fields;
    size_t start = 0;
    for (size_t tab = line.find('\t'); tab != std::string_view::npos; tab = line.find('\t', start)) {
      fields.push_back(line.substr(start, tab - start));
      start = tab + 1;
    }
    fields.push_back(line.substr(start));
    if (fields.size() != 5) continue;
    int port = 0;
    auto [ptr, ec] = std::from_chars(fields[3].data(), fields[3].data() + fields[3].size(), port);
    if (ec != std::errc() || ptr != fields[3].data() + fields[3].size() || fields[3].empty() || port < 0 ||
        port > 65535) {
      continue;
    }
    auto account = unescapeField(fields[0]);
    auto server = unescapeField(fields[1]);
    auto protocol = unescapeField(fields[2]);
    auto password = unescapeField(fields[4]);
    if (!account || !server || !protocol || !password) continue;
    items.push_back(NSKeychainItem{std::move(*account), std::move(*server), std::move(*protocol), port,
                                   std::move(*password)});
  }
  return items;
}
