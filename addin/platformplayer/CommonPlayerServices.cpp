#include "platformplayer/CommonPlayerServices.h"

#include <map>
#include <mutex>

namespace {

std::mutex g_registryLock;
std::map<const void*, bool>& Registry() {
    static std::map<const void*, bool> registry;
    return registry;
}

}  // namespace

std::string GetOSVersionText(const CapabilitiesFacts& facts, bool escaped) {
    std::string text = escaped ? "Mac%20OS%20" : "Mac OS ";
    text += std::to_string(facts.osMajor) + "." + std::to_string(facts.osMinor) + "." + std::to_string(facts.osPatch);
    return text;
}

std::string FormatCapabilitiesString(const CapabilitiesFacts& facts) {
    // The runtime's formatter writes a boolean as "t" or "f".
    return "&M=Velnor%20Macintosh&R=" + std::to_string(facts.displayWidth) + "x" + std::to_string(facts.displayHeight) +
           "&COL=color&AR=1.0&OS=" + GetOSVersionText(facts, true) + "&ARCH=x86&L=" + facts.language +
           "&PR32=t&PR64=" + (facts.is64Bit ? "t" : "f");
}

void SetPlayerAlive(const void* player, bool alive) {
    std::lock_guard<std::mutex> lock(g_registryLock);
    Registry()[player] = alive;
}

bool IsPlayerAlive(const void* player) {
    std::lock_guard<std::mutex> lock(g_registryLock);
    auto it = Registry().find(player);
    return it != Registry().end() && it->second;
}
