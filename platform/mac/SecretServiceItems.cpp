#include "mac/SecretServiceItems.h"

#include <libsecret/secret.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

namespace {
// The desktop's own schema of internet passwords, so that its tools list the items as such.
const SecretSchema* schema() { return SECRET_SCHEMA_COMPAT_NETWORK; }

void clear(GError** error) {
  if (*error != nullptr) g_error_free(*error);
  *error = nullptr;
}

// Attributes as libsecret's hash tables hold them: strings, integers in decimal.
class Attributes {
 public:
  Attributes() : table_(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free)) {}
  ~Attributes() { g_hash_table_unref(table_); }
  Attributes(const Attributes&) = delete;
  Attributes& operator=(const Attributes&) = delete;
  void set(const char* name, const std::string& value) {
    g_hash_table_replace(table_, g_strdup(name), g_strdup(value.c_str()));
  }
  GHashTable* table() const { return table_; }

 private:
  GHashTable* table_;
};

std::string attribute(GHashTable* attributes, const char* name) {
  const auto* value = static_cast<const char*>(g_hash_table_lookup(attributes, name));
  return value != nullptr ? value : "";
}

void match(Attributes& attributes, const std::optional<std::string>& account, const std::optional<std::string>& server,
           const std::optional<std::string>& protocol, std::optional<int> port) {
  if (account) attributes.set("user", *account);
  if (server) attributes.set("server", *server);
  if (protocol) attributes.set("protocol", *protocol);
  if (port) attributes.set("port", std::to_string(*port));
}
}  // namespace

bool SecretServiceItems::serviceAnswers() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  bool bus = address != nullptr && address[0] != '\0';
  if (!bus) {
    // The session bus the desktop keeps in the runtime folder.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat info {};
    bus = runtime != nullptr && runtime[0] == '/' && ::stat((std::string(runtime) + "/bus").c_str(), &info) == 0 &&
          S_ISSOCK(info.st_mode);
  }
  if (!bus) return false;
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  clear(&error);
  if (service == nullptr) return false;
  g_object_unref(service);
  return true;
}

bool SecretServiceItems::store(const NSKeychainItem& item, GCancellable* cancel) {
  GError* error = nullptr;
  const gboolean stored = secret_password_store_sync(
      schema(), SECRET_COLLECTION_DEFAULT, kLabel, item.password.c_str(), cancel, &error, "user",
      item.account.c_str(), "server", item.server.c_str(), "protocol", item.protocol.c_str(), "port", item.port,
      "authtype", kAuthType, nullptr);
  clear(&error);
  return stored != FALSE;
}

std::vector<NSKeychainItem> SecretServiceItems::find(const std::optional<std::string>& account,
                                                     const std::optional<std::string>& server,
                                                     const std::optional<std::string>& protocol,
                                                     std::optional<int> port) {
  std::vector<NSKeychainItem> items;
  Attributes attributes;
  match(attributes, account, server, protocol, port);
  GError* error = nullptr;
  GList* found = secret_password_searchv_sync(
      schema(), attributes.table(),
      static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS), nullptr,
      &error);
  clear(&error);
  for (GList* at = found; at != nullptr; at = at->next) {
    auto* retrievable = SECRET_RETRIEVABLE(at->data);
    GHashTable* fields = secret_retrievable_get_attributes(retrievable);
    NSKeychainItem item;
    item.account = attribute(fields, "user");
    item.server = attribute(fields, "server");
    item.protocol = attribute(fields, "protocol");
    item.port = std::atoi(attribute(fields, "port").c_str());
    g_hash_table_unref(fields);
    if (SecretValue* secret = secret_retrievable_retrieve_secret_sync(retrievable, nullptr, &error)) {
      if (const gchar* text = secret_value_get_text(secret)) item.password = text;
      secret_value_unref(secret);
    }
    clear(&error);
    items.push_back(std::move(item));
  }
  g_list_free_full(found, g_object_unref);
  return items;
}

size_t SecretServiceItems::remove(const std::string& account, const std::optional<std::string>& server) {
  const size_t count = find(account, server, std::nullopt, std::nullopt).size();
  if (count == 0) return 0;
  Attributes attributes;
  match(attributes, account, server, std::nullopt, std::nullopt);
  GError* error = nullptr;
  (void)secret_password_clearv_sync(schema(), attributes.table(), nullptr, &error);
  clear(&error);
  return count - find(account, server, std::nullopt, std::nullopt).size();
}
