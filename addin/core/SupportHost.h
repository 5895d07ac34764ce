#pragma once

#include <string>

struct AdminSettings;
class CoreFileSystem;

// What the support-file verifier may reach: the files of the support folder and the support
// members of the administrator settings.
class SupportHost {
public:
    SupportHost(CoreFileSystem& fileSystem, const std::string& folder, AdminSettings& settings)
        : m_fileSystem(fileSystem), m_folder(folder), m_settings(settings) {}

    // A file of the folder, whole; false when it cannot be read.
    bool ReadFile(const char* name, std::string* bytes);
    // Applies the support keys of text and keeps it as the support text.
    void AcceptSupportText(const std::string& text);
    AdminSettings& settings() { return m_settings; }

private:
    CoreFileSystem& m_fileSystem;
    std::string m_folder;
    AdminSettings& m_settings;
};
