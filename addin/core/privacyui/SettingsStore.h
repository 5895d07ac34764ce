#pragma once

#include <memory>
#include <string>

#include "core/sharedobject/SolValue.h"

class SharedObjectStore;
struct LocalSharedObject;

// The user's privacy settings as local shared objects of the settings site: the global ones in
// "settings", a domain's in its name followed by "/settings", under "/support/zorvelplayer/sys".
// A native store in place of the settings movie, with its rule: a setting is written without
// override only when it is missing.
class SettingsStore {
public:
    static constexpr const char* kScope = "/support/zorvelplayer/sys";

    explicit SettingsStore(SharedObjectStore* objects) : m_objects(objects) {}

    // The settings site's movie URL: its objects belong to the system.
    static std::string SettingsMovieUrl();

    // A null or empty domain means the global record. Missing settings read as undefined.
    std::shared_ptr<SolValue> GetSetting(const std::string& domain, const std::string& name);
    void SetSetting(const std::string& domain, const std::string& name, std::shared_ptr<SolValue> value, bool override);
    void Commit(const std::string& domain);
    // Writes every global default that is missing, in the table's order.
    void SetDefaults();
    std::shared_ptr<SolValue> GetDomainDefault(const std::string& name);
    // Gives the domain all five of its keys; the first call of a player's life first forgets the
    // camera answers of the root movie's domain that were not to be remembered.
    void InitDomain(const std::string& domain, const std::string& rootDomain);

private:
    LocalSharedObject* Object(const std::string& domain);
    void LogDomain(const std::string& domain);

    SharedObjectStore* m_objects;
    bool m_domainsCleaned = false;
};
