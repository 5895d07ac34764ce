// Any text given to the three input readers: a result or a "file:line: error:" message, never a
// crash; what the manifest reader accepts formats back to rows it reads again alike.
#include "zsc/natives/NativeInputs.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    std::vector<NativeRow> rows;
    if (readNativeManifest(text, "f", rows, error)) {
        std::vector<NativeRow> again;
        if (!readNativeManifest(formatManifest(rows), "f", again, error) || again.size() != rows.size()) std::abort();
    } else if (error.rfind("f:", 0) != 0) {
        std::abort();
    }
    std::vector<ClassPin> pins;
    readClassPins(text, "c", pins, error);
    std::vector<ImplementedNative> natives;
    readImplementedNatives(text, "n", natives, error);
    return 0;
}
