#pragma once
// The add-in's user defaults: the argument domain (the command line's "-key value" pairs, read
// first and never stored) over the persistent domain, a JSON object in a file only the user may
// read (0600, in a 0700 folder) under the XDG configuration folder. Values are strings or arrays
// of strings. Main thread only.
#include <map>
#include <optional>
#include <string>
#include <vector>

class UserDefaults {
public:
    // $XDG_CONFIG_HOME/velnorquenthaddin/defaults.json ($HOME/.config without it); empty without
    // either.
    static std::string DefaultPath();
    // Another file of the add-in's configuration folder; empty without one.
    static std::string ConfigFilePath(const std::string& fileName);

    UserDefaults(std::map<std::string, std::string> argumentDomain, std::string path);

    // Reads the persistent domain; a missing file is an empty domain. False (and an empty
    // domain) for a file that is not a JSON object, which the next Synchronize replaces.
    bool Load();
    // Writes the persistent domain whole (a new file renamed over the old one); false on failure.
    bool Synchronize();

    // The string of a key (the argument domain first), or the empty string.
    std::string GetString(const std::string& key) const;
    // A key's boolean: "1", "YES", "true" (any case) or a non-zero number.
    bool GetBool(const std::string& key) const;
    std::vector<std::string> GetArray(const std::string& key) const;
    void SetString(const std::string& key, const std::string& value);
    void SetArray(const std::string& key, const std::vector<std::string>& value);
    void Remove(const std::string& key);
    // The keys of the persistent domain, in order.
    std::vector<std::string> PersistentKeys() const;
    const std::string& path() const { return m_path; }

private:
    struct Value {
        std::optional<std::string> text;
        std::vector<std::string> list;
    };
    std::map<std::string, std::string> m_arguments;
    std::map<std::string, Value> m_persistent;
    std::string m_path;
};
