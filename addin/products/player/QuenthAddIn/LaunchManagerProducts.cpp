#include "products/player/QuenthAddIn/LaunchManagerProducts.h"

#include "products/player/QuenthAddIn/LaunchManager.h"

bool LaunchManagerProducts::IsRunning(const std::string& name) { return LaunchManager::IsRunning(name); }

bool LaunchManagerProducts::IsInstalled(const std::string& name, bool shared) {
    return !shared && LaunchManager::IsInstalled(name, m_certificatePath);
}

bool LaunchManagerProducts::Launch(const std::string& name, const std::string& arguments, bool shared) {
    return !shared && LaunchManager::Launch(name, arguments, m_certificatePath);
}

std::string LaunchManagerProducts::InstalledVersion(const std::string& /*name*/, bool /*shared*/) { return {}; }
