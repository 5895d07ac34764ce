// File URLs and colon paths come from pages and movies: both readers must stay inside their input.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/osx/OSXFileSystem.h"
#include "platform/osx/PlayerFileSystem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string out;
    PathFromFileURL(text, &out);
    PathFromFileURL("file://" + text, &out);
    ConvertColonPath(text, &out);
    std::string encoded = text;
    PlayerFileSystem::EncodeVolumeSeparator(&encoded);
    return 0;
}
