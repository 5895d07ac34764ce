#include "mediasdk/net/ByteSource.h"

#include <cstring>

#include "mediasdk/engine/MediaEngine.h"

namespace mediasdk {

int32_t ByteStream::requestWholeFile() { return kSourceNotImplemented; }

int32_t ByteStream::fileSize(int64_t*) { return kSourceNotImplemented; }

ByteSource::~ByteSource() {
    if (m_engine != nullptr) m_engine->unregisterComponent(this);
}

kernel::UTF8String ByteSource::zeroText() { return kernel::UTF8String(1, "0"); }

int32_t classifyUrlScheme(const char* text) {
    if (text == nullptr) return 4;
    auto starts = [text](const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; };
    if (starts("http://") || starts("HTTP://")) return 0;
    if (starts("https://") || starts("HTTPS://")) return 1;
    if (starts("ftp://")) return 2;
    if (std::strchr(text, '%') == nullptr && std::strstr(text, "//") == nullptr) {
        if (std::strchr(text, ':') == nullptr || (std::strlen(text) > 3 && text[1] == ':')) return 3;
    }
    return 4;
}

}  // namespace mediasdk
