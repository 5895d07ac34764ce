#include "products/player/QuenthAddIn/UserDefaults.h"

#include <fcntl.h>
#include <json/json.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <strings.h>
#include <utility>

namespace {

constexpr const char kFolderName[] = "velnorquenthaddin";
constexpr const char kFileName[] = "defaults.json";
// A defaults file is small; anything larger is not ours.
constexpr std::streamoff kMaxFileBytes = 4 << 20;

bool MakePrivateFolder(const std::string& folder) {
    if (mkdir(folder.c_str(), 0700) == 0) return true;
    struct stat info {};
    return errno == EEXIST && stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool WriteWhole(int fd, const std::string& text) {
    size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        written += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

std::string UserDefaults::DefaultPath() { return ConfigFilePath(kFileName); }

std::string UserDefaults::ConfigFilePath(const std::string& fileName) {
    std::string config;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
        config = xdg;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        config = std::string(home) + "/.config";
    } else {
        return {};
    }
    return config + "/" + kFolderName + "/" + fileName;
}

UserDefaults::UserDefaults(std::map<std::string, std::string> argumentDomain, std::string path)
    : m_arguments(std::move(argumentDomain)), m_path(std::move(path)) {}

bool UserDefaults::Load() {
    m_persistent.clear();
    if (m_path.empty()) return true;
    std::ifstream in(m_path, std::ios::binary);
    if (!in) return true;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0 || size > kMaxFileBytes) return false;
    in.seekg(0);
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    Json::Value root;
    std::string errors;
    try {
        if (!Json::parseFromStream(builder, in, &root, &errors)) return false;
    } catch (const std::exception&) {  // JsonCpp throws past its nesting limit
        return false;
    }
    if (!root.isObject()) return false;
    for (const std::string& key : root.getMemberNames()) {
        const Json::Value& v = root[key];
        Value value;
        if (v.isString()) {
            value.text = v.asString();
        } else if (v.isArray()) {
            for (const Json::Value& item : v)
                if (item.isString()) value.list.push_back(item.asString());
        } else {
            continue;  // not a kind this program stores
        }
        m_persistent[key] = std::move(value);
    }
    return true;
}

bool UserDefaults::Synchronize() {
    if (m_path.empty()) return false;
    const size_t slash = m_path.rfind('/');
    if (slash == std::string::npos || slash == 0) return false;
    const std::string folder = m_path.substr(0, slash);
    const size_t parent = folder.rfind('/');
    if (parent != std::string::npos && parent > 0) (void)mkdir(folder.substr(0, parent).c_str(), 0700);
    if (!MakePrivateFolder(folder)) return false;
    Json::Value root(Json::objectValue);
    for (const auto& [key, value] : m_persistent) {
        if (value.text) {
            root[key] = *value.text;
        } else {
            Json::Value list(Json::arrayValue);
            for (const std::string& item : value.list) list.append(item);
            root[key] = list;
        }
    }
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "  ";
    const std::string text = Json::writeString(writer, root) + "\n";
    const std::string temporary = m_path + ".new";
    (void)unlink(temporary.c_str());
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    const bool written = WriteWhole(fd, text) && fsync(fd) == 0;
    if (close(fd) != 0 || !written || rename(temporary.c_str(), m_path.c_str()) != 0) {
        (void)unlink(temporary.c_str());
        return false;
    }
    return true;
}

std::vector<std::string> UserDefaults::PersistentKeys() const {
    std::vector<std::string> keys;
    for (const auto& entry : m_persistent) keys.push_back(entry.first);
    return keys;
}

std::string UserDefaults::GetString(const std::string& key) const {
    if (auto it = m_arguments.find(key); it != m_arguments.end()) return it->second;
    if (auto it = m_persistent.find(key); it != m_persistent.end() && it->second.text) return *it->second.text;
    return {};
}

bool UserDefaults::GetBool(const std::string& key) const {
    const std::string text = GetString(key);
    if (strcasecmp(text.c_str(), "yes") == 0 || strcasecmp(text.c_str(), "true") == 0) return true;
    char* end = nullptr;
    const double number = std::strtod(text.c_str(), &end);
    return end != text.c_str() && *end == 0 && number != 0;
}

std::vector<std::string> UserDefaults::GetArray(const std::string& key) const {
    if (auto it = m_persistent.find(key); it != m_persistent.end() && !it->second.text) return it->second.list;
    return {};
}

void UserDefaults::SetString(const std::string& key, const std::string& value) { m_persistent[key] = Value{value, {}}; }

void UserDefaults::SetArray(const std::string& key, const std::vector<std::string>& value) {
    m_persistent[key] = Value{std::nullopt, value};
}

void UserDefaults::Remove(const std::string& key) { m_persistent.erase(key); }
