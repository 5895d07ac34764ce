#include "products/player/QuenthAddIn/TokenKeychain.h"

#include <libsecret/secret.h>
#include <sys/stat.h>

#include <cstdlib>
#include <map>

#include "products/player/QuenthAddIn/UserDefaults.h"

namespace {

constexpr const char kFileName[] = "tokens.json";
constexpr const char kAuthType[] = "digest";
constexpr const char kLabel[] = "Velnor Quenth meeting server session";

// The desktop's own schema of internet passwords, so that its tools list the items as such.
const SecretSchema* Schema() { return SECRET_SCHEMA_COMPAT_NETWORK; }

// The file's key of a server: "protocol://host:port".
std::string FileKey(const LoginProtectionSpace& space) {
    return space.protocol + "://" + space.host + ":" + std::to_string(space.port);
}

std::optional<LoginProtectionSpace> SpaceOfFileKey(const std::string& key) {
    const size_t scheme = key.find("://");
    const size_t colon = key.rfind(':');
    if (scheme == std::string::npos || colon == std::string::npos || colon <= scheme + 3) return std::nullopt;
    LoginProtectionSpace space{key.substr(0, scheme), key.substr(scheme + 3, colon - scheme - 3), 0};
    char* end = nullptr;
    const long port = std::strtol(key.c_str() + colon + 1, &end, 10);
    if (end == key.c_str() + colon + 1 || *end != '\0' || port < 0 || port > 65535) return std::nullopt;
    space.port = static_cast<int32_t>(port);
    return space;
}

void Clear(GError** error) {
    if (*error != nullptr) g_error_free(*error);
    *error = nullptr;
}

}  // namespace

std::string TokenKeychain::DefaultFilePath() { return UserDefaults::ConfigFilePath(kFileName); }

bool TokenKeychain::ServiceAnswers() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    bool bus = address != nullptr && address[0] != '\0';
    if (!bus) {
        // The session bus the desktop keeps in the runtime folder; otherwise none (no bus is
        // launched just to ask).
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        struct stat info {};
        bus = runtime != nullptr && runtime[0] == '/' && stat((std::string(runtime) + "/bus").c_str(), &info) == 0 &&
              S_ISSOCK(info.st_mode);
    }
    if (!bus) return false;
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    Clear(&error);
    if (service == nullptr) return false;
    g_object_unref(service);
    return true;
}

TokenKeychain::TokenKeychain(bool useService, std::string filePath) : m_service(useService) {
    if (!m_service) {
        m_file = std::make_unique<UserDefaults>(std::map<std::string, std::string>{}, std::move(filePath));
        (void)m_file->Load();
    }
}

TokenKeychain::~TokenKeychain() = default;

std::unique_ptr<TokenKeychain> TokenKeychain::Open() {
    const bool service = ServiceAnswers();
    return std::make_unique<TokenKeychain>(service, service ? std::string() : DefaultFilePath());
}

bool TokenKeychain::SaveToken(const LoginProtectionSpace& space, const std::string& token) {
    if (token.empty()) return false;
    if (!m_service) {
        m_file->SetString(FileKey(space), token);
        return m_file->Synchronize();
    }
    GError* error = nullptr;
    const gboolean stored = secret_password_store_sync(
        Schema(), SECRET_COLLECTION_DEFAULT, kLabel, token.c_str(), nullptr, &error, "user", kAccount, "server",
        space.host.c_str(), "protocol", space.protocol.c_str(), "port", space.port, "authtype", kAuthType, nullptr);
    Clear(&error);
    return stored != FALSE;
}

std::optional<std::string> TokenKeychain::GetToken(const LoginProtectionSpace& space) {
    if (!m_service) {
        std::string token = m_file->GetString(FileKey(space));
        if (token.empty()) return std::nullopt;
        return token;
    }
    GError* error = nullptr;
    gchar* found = secret_password_lookup_sync(Schema(), nullptr, &error, "user", kAccount, "server",
                                               space.host.c_str(), "protocol", space.protocol.c_str(), "port",
                                               space.port, "authtype", kAuthType, nullptr);
    Clear(&error);
    if (found == nullptr) return std::nullopt;
    std::string token = found;
    secret_password_free(found);
    if (token.empty()) return std::nullopt;
    return token;
}

void TokenKeychain::RemoveToken(const LoginProtectionSpace& space) {
    if (!m_service) {
        m_file->Remove(FileKey(space));
        (void)m_file->Synchronize();
        return;
    }
    GError* error = nullptr;
    (void)secret_password_clear_sync(Schema(), nullptr, &error, "user", kAccount, "server", space.host.c_str(),
                                     "protocol", space.protocol.c_str(), "port", space.port, "authtype", kAuthType,
                                     nullptr);
    Clear(&error);
}

std::vector<LoginProtectionSpace> TokenKeychain::FindTokens() {
    std::vector<LoginProtectionSpace> spaces;
    if (!m_service) {
        for (const std::string& key : m_file->PersistentKeys())
            if (auto space = SpaceOfFileKey(key)) spaces.push_back(*space);
        return spaces;
    }
    GError* error = nullptr;
    GList* items = secret_password_search_sync(Schema(), static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL), nullptr,
                                               &error, "user", kAccount, nullptr);
    Clear(&error);
    for (GList* item = items; item != nullptr; item = item->next) {
        GHashTable* attributes = secret_retrievable_get_attributes(SECRET_RETRIEVABLE(item->data));
        if (attributes == nullptr) continue;
        const auto text = [attributes](const char* name) {
            const auto* value = static_cast<const char*>(g_hash_table_lookup(attributes, name));
            return std::string(value != nullptr ? value : "");
        };
        LoginProtectionSpace space{text("protocol"), text("server"), 0};
        space.port = static_cast<int32_t>(std::strtol(text("port").c_str(), nullptr, 10));
        spaces.push_back(space);
        g_hash_table_unref(attributes);
    }
    g_list_free_full(items, g_object_unref);
    return spaces;
}

size_t TokenKeychain::RemoveAllTokens() {
    const size_t found = FindTokens().size();
    if (!m_service) {
        for (const std::string& key : m_file->PersistentKeys()) m_file->Remove(key);
        (void)m_file->Synchronize();
        return found;
    }
    GError* error = nullptr;
    (void)secret_password_clear_sync(Schema(), nullptr, &error, "user", kAccount, nullptr);
    Clear(&error);
    return found;
}
