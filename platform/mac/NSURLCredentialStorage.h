// The user's credential store: internet-password items keyed by protocol, host, port and account.
// They live in the desktop's secret service where one answers on the session bus, written by a
// thread of the store's own (the service may hold a write while it prompts the user; reads see
// the item at once). Without a service, and for an item the service refuses (said once on
// standard error), they are kept in one file of the user's (mode 0600, not encrypted; said once
// on standard error) that every process of the user shares. Writes to the file go to a private temporary file
// that replaces the store, under an exclusive lock, so a reader never sees half a store and two
// processes never lose each other's items.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct NSURLProtectionSpace {
  std::string host;
  int port = 0;
  std::string protocol;
  std::string realm;
  std::string authenticationMethod;
};

struct NSURLCredential {
  std::string user;
  std::string password;
};

// One stored item, as the store's queries return it.
struct NSKeychainItem {
  std::string account;
  std::string server;
  std::string protocol;
  int port = 0;
  std::string password;
};

class NSURLCredentialStorage {
 public:
  static NSURLCredentialStorage& sharedCredentialStorage();
  // Tests keep their items in a file of their own; an empty path restores the user's store.
  static void setStoreFileForTesting(const std::filesystem::path& file);
  static std::filesystem::path storeFile();
  enum class Backend { secretService, file };
  // Chosen at the first use: the file for tests that set one, else the secret service when it
  // answers, else the file.
  static Backend backend();
  // Tests choose; none chooses again at the next use.
  static void setBackendForTesting(std::optional<Backend> backend);
  // In the environment of a run once its first process has chosen: the processes it starts (the
  // engine's page processes, set-up runs) inherit it and do not say again that the keychain is
  // a file. A process says it once at most.
  static constexpr const char* kChosenVariable = "QUENTH_KEYCHAIN_CHOSEN";
  // A program's start, while it has one thread: chooses (saying so when it is the file) and
  // marks the environment for the processes it starts.
  static void chooseForThisRun();
  // A run that says nothing of the keychain (the installer's silent run): marks the environment.
  static void sayNothingInThisRun();

  // Replaces the item of the space's protocol, host and port and the credential's user.
  void setCredential(const NSURLCredential& credential, const NSURLProtectionSpace& space);
  // The credentials of the space, by user name.
  std::map<std::string, NSURLCredential> credentialsForProtectionSpace(const NSURLProtectionSpace& space);

  // Items of the account, of one server when `server` is given.
  std::vector<NSKeychainItem> findItems(const std::string& account, const std::optional<std::string>& server);
  // Deletes them; the number deleted.
  size_t deleteItems(const std::string& account, const std::optional<std::string>& server);
  // Waits until the items handed to the secret service are stored there or kept in the file.
  static void waitForWrites();

  // The store's text form: one item a line, five tab-separated fields (account, server, protocol,
  // port, password), each with "%", tab, line feed and carriage return percent-escaped.
  static std::string encodeItems(const std::vector<NSKeychainItem>& items);
  // Lines that do not hold five well-formed fields are skipped.
  static std::vector<NSKeychainItem> decodeItems(std::string_view text);
};
