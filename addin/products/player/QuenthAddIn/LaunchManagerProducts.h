#pragma once
// The product launcher's platform in the program: the launch manager's products in the add-in's
// own product folder, each verified against the administrator's code-signing certificate before
// it counts as installed or is started (none is built in). The runtime's shared add-ins folder
// holds no products here.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/PlayerHost/ProductDownloader.h"

class LaunchManagerProducts final : public ProductLaunchPlatform {
public:
    explicit LaunchManagerProducts(std::string certificatePath) : m_certificatePath(std::move(certificatePath)) {}

    bool IsRunning(const std::string& name) override;
    bool IsInstalled(const std::string& name, bool shared) override;
    bool Launch(const std::string& name, const std::string& arguments, bool shared) override;
    // The verified product's version (its bundle's, or its file's 'vers' resource).
    std::string InstalledVersion(const std::string& name, bool shared) override;
    // A downloaded product: the signed package installed (verified against the certificate), its
    // digest written; after the download the add-in of the bundle is started again on the movie.
    int32_t InstallArchive(const std::string& name, const std::vector<uint8_t>& archive) override;
    int32_t SaveDigest(const std::string& name, const std::vector<uint8_t>& digest) override;
    bool RelaunchAfterDownload() override;
    // Its files come over HTTP(S).
    std::unique_ptr<ProductDownloader> CreateDownloader() override;
    void SetRelaunch(std::string bundlePath, std::string reopenUrl) {
        m_bundlePath = std::move(bundlePath);
        m_reopenUrl = std::move(reopenUrl);
    }

private:
    std::string m_certificatePath;
    std::string m_bundlePath;
    std::string m_reopenUrl;
};
