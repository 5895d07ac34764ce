#include "platform/osx/MacBundle.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>

#include "platform/osx/StringsFile.h"

namespace {

std::mutex g_mainLock;
std::string g_mainPath;
std::unique_ptr<MacBundle> g_main;
bool g_mainLooked = false;

bool IsFolder(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The nearest folder named "*.app" above the running program.
std::string ProgramBundleFolder() {
    char buffer[4096];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return std::string();
    std::string path(buffer, static_cast<size_t>(n));
    for (size_t slash = path.rfind('/'); slash != std::string::npos && slash > 0; slash = path.rfind('/', slash - 1)) {
        const std::string folder = path.substr(0, slash);
        if (folder.size() > 4 && folder.compare(folder.size() - 4, 4, ".app") == 0) return folder;
    }
    return std::string();
}

std::string BaseName(const std::string& folder) {
    std::string name = folder;
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    const size_t slash = name.rfind('/');
    if (slash != std::string::npos) name = name.substr(slash + 1);
    const size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

}  // namespace

std::unique_ptr<MacBundle> MacBundle::CreateWithPath(const std::string& folder) {
    if (folder.empty() || !IsFolder(folder)) return nullptr;
    return std::unique_ptr<MacBundle>(new MacBundle(folder));
}

MacBundle* MacBundle::MainBundle() {
    std::lock_guard<std::mutex> lock(g_mainLock);
    if (!g_mainLooked) {
        g_mainLooked = true;
        g_main = CreateWithPath(g_mainPath.empty() ? ProgramBundleFolder() : g_mainPath);
    }
    return g_main.get();
}

void MacBundle::SetMainBundlePath(const std::string& folder) {
    std::lock_guard<std::mutex> lock(g_mainLock);
    g_mainPath = folder;
    g_main.reset();
    g_mainLooked = false;
}

MacBundle::~MacBundle() {
    if (m_module != nullptr) dlclose(m_module);
}

std::string MacBundle::FindResource(const std::string& name, const std::string& type) const {
    const std::string path = m_path + "/Contents/Resources/" + name + (type.empty() ? "" : "." + type);
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? path : std::string();
}

std::string MacBundle::ExecutablePath() const {
    const std::string name = BaseName(m_path);
    for (const std::string& candidate : {m_path + "/Contents/MacOS/" + name, m_path + "/" + name}) {
        if (IsFile(candidate)) return candidate;
    }
    return std::string();
}

bool MacBundle::LoadExecutable() {
    if (m_module != nullptr) return true;
    const std::string executable = ExecutablePath();
    if (executable.empty()) return false;
    m_module = dlopen(executable.c_str(), RTLD_NOW | RTLD_LOCAL);
    return m_module != nullptr;
}

void* MacBundle::GetFunctionPointer(const char* name) {
    if (name == nullptr || !LoadExecutable()) return nullptr;
    return dlsym(m_module, name);
}

const std::string* MacBundle::LocalizedString(const std::string& table, const std::string& key) {
    auto found = m_tables.find(table);
    if (found == m_tables.end()) {
        std::map<std::string, std::string> entries;
        const std::string resources = m_path + "/Contents/Resources/";
        for (const std::string& file :
             {resources + "en.lproj/" + table + ".strings", resources + "English.lproj/" + table + ".strings",
              resources + "Base.lproj/" + table + ".strings", resources + table + ".strings"}) {
            std::ifstream in(file, std::ios::binary);
            if (!in) continue;
            const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            ParseStringsFile(bytes.data(), bytes.size(), &entries);
            break;
        }
        found = m_tables.emplace(table, std::move(entries)).first;
    }
    auto entry = found->second.find(key);
    return entry == found->second.end() ? nullptr : &entry->second;
}
