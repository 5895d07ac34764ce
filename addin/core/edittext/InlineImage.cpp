#include "core/edittext/InlineImage.h"

bool InlineImage::IsLoadableSource(const std::string& source) {
    static const char* const kExtensions[] = {".jpg", ".dwz", ".JPG", ".DWZ", ".png", ".PNG", ".gif", ".GIF"};
    for (const char* extension : kExtensions)
        if (source.find(extension) != std::string::npos) return true;
    return false;
}
