#pragma once

#include <map>
#include <memory>
#include <string>

// A bundle: a folder with Contents/MacOS/<executable>, Contents/Resources/ and its string tables
// (<table>.strings, or <language>.lproj/<table>.strings). The executable is a module loaded with
// dlopen on the first function lookup and unloaded with the bundle.
class MacBundle {
public:
    // The bundle at folder, or null when the folder does not exist.
    static std::unique_ptr<MacBundle> CreateWithPath(const std::string& folder);
    // The application's main bundle: the folder set by SetMainBundlePath, else the ".app" folder
    // that holds the running program; null when there is none.
    static MacBundle* MainBundle();
    // Tests and the shell choose the main bundle; an empty path forgets it.
    static void SetMainBundlePath(const std::string& folder);

    ~MacBundle();
    MacBundle(const MacBundle&) = delete;
    MacBundle& operator=(const MacBundle&) = delete;

    const std::string& path() const { return m_path; }
    // Contents/Resources/<name>.<type> when it exists, else empty.
    std::string FindResource(const std::string& name, const std::string& type) const;
    // The executable's path (Contents/MacOS/<bundle name>, or <bundle name> at the top of a
    // framework), empty when there is none.
    std::string ExecutablePath() const;
    bool LoadExecutable();
    // A function of the executable by name (loading it first); null when missing.
    void* GetFunctionPointer(const char* name);
    // The text of key in the string table, or null when the table has no such key.
    const std::string* LocalizedString(const std::string& table, const std::string& key);

private:
    explicit MacBundle(std::string path) : m_path(std::move(path)) {}

    std::string m_path;
    void* m_module = nullptr;
    std::map<std::string, std::map<std::string, std::string>> m_tables;
};
