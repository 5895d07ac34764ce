#include "products/player/QuenthAddIn/LaunchManagerProducts.h"

#include "core/player/HttpProductDownloadSink.h"
#include "products/player/QuenthAddIn/LaunchManager.h"

bool LaunchManagerProducts::IsRunning(const std::string& name) { return LaunchManager::IsRunning(name); }

bool LaunchManagerProducts::IsInstalled(const std::string& name, bool shared) {
    return !shared && LaunchManager::IsInstalled(name, m_certificatePath);
}

bool LaunchManagerProducts::Launch(const std::string& name, const std::string& arguments, bool shared) {
    return !shared && LaunchManager::Launch(name, arguments, m_certificatePath);
}

std::string LaunchManagerProducts::InstalledVersion(const std::string& name, bool shared) {
    return shared ? std::string() : LaunchManager::GetInstalledVersion(name, m_certificatePath);
}

int32_t LaunchManagerProducts::InstallArchive(const std::string& name, const std::vector<uint8_t>& archive) {
    return LaunchManager::Install(name, archive.data(), archive.size(), m_certificatePath);
}

int32_t LaunchManagerProducts::SaveDigest(const std::string& name, const std::vector<uint8_t>& digest) {
    return LaunchManager::WriteDigest(name, digest.data(), digest.size());
}

bool LaunchManagerProducts::RelaunchAfterDownload() {
    return !m_bundlePath.empty() && LaunchManager::Relaunch(m_bundlePath, m_reopenUrl);
}

std::unique_ptr<ProductDownloader> LaunchManagerProducts::CreateDownloader() {
    return std::make_unique<HttpProductDownloader>();
}
