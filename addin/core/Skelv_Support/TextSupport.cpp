#include "core/Skelv_Support/TextSupport.h"

#include "core/Skelv_Support/SkelvSupport.h"
#include "modules/text/SkelvSystemFont.h"

SkelvSupport& GetTextSupport() {
    // Kept to the end of the process: its memory is the VM allocator's, which is gone before
    // static destructors run.
    static SkelvSupport* const support = new SkelvSupport();
    return *support;
}

bool CanOpenSystemFont(const std::u16string& name, bool bold, bool italic) {
    if (name.empty()) return false;
    SkelvSupport& support = GetTextSupport();
    SkelvError error = 0;
    const SkelvFontRequest request{reinterpret_cast<const uint16_t*>(name.data()), static_cast<int32_t>(name.size()),
                                   bold ? 1 : 0, italic ? 1 : 0};
    SkelvFontStream* stream = SkelvSystemFontStream_Create(support.hostOps(), &error, &request);
    if (stream == nullptr) return false;
    if (stream->Destroy != nullptr) stream->Destroy(stream);
    return error == 0;
}
