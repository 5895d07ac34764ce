// Feeds arbitrary bytes to the container reader and the codestream decoder.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/jpegxr/JxrContainer.h"
#include "core/jpegxr/JxrImage.h"

namespace {
void Sink(JxrImage* image, int, int, const int32_t* block) {
    // Unsigned: the samples of damaged data may be anything.
    auto* sum = static_cast<uint32_t*>(image->UserData());
    *sum += static_cast<uint32_t>(block[0]);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    JxrContainer* container = JxrContainer::Create();
    if (container->Parse(data, static_cast<int32_t>(size)) == 0 && container->ImageCount() > 0) {
        int format = container->PixelFormatIndex(0);
        uint32_t width = container->Width(0), height = container->Height(0);
        uint32_t offset = container->ImageOffset(0), count = container->ImageByteCount(0);
        if (container->Status() == 0 && static_cast<uint64_t>(offset) + count <= size &&
            static_cast<uint64_t>(width) * height <= (1u << 20)) {
            uint32_t sum = 0;
            JxrImage* image = JxrImage::CreateForDecode();
            image->SetUserData(&sum);
            image->SetBlockOutput(Sink);
            image->ConfigureFromContainer(format, width, height, container->AlphaOffset(0), 0, 0, 0);
            image->Decode(data + offset, static_cast<int32_t>(count), 0);
            JxrImage::Destroy(image);
        }
    }
    JxrContainer::Destroy(container);
    // A bare codestream, as a texture level might hold one.
    if (size > 8 && memcmp(data, "WMPHOTO", 7) == 0) {
        JxrImage* image = JxrImage::CreateForDecode();
        uint32_t sum = 0;
        image->SetUserData(&sum);
        image->SetBlockOutput(Sink);
        image->Decode(data, static_cast<int32_t>(size), 1);
        if (image->Width() * static_cast<uint64_t>(image->Height()) <= (1u << 20)) {
            JxrImage* full = JxrImage::CreateForDecode();
            full->SetUserData(&sum);
            full->SetBlockOutput(Sink);
            full->Decode(data, static_cast<int32_t>(size), 0);
            JxrImage::Destroy(full);
        }
        JxrImage::Destroy(image);
    }
    return 0;
}
