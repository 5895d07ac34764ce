// Inline images whose content is loaded from a file: its arrival settles the image's box.
#include <memory>
#include <string>
#include <utility>

#include "core/edittext/RichEdit.h"

namespace {

constexpr double kPercent = 100.0;

}  // namespace

void RichEdit::SetImageHost(std::unique_ptr<ImageHost> host) {
    m_imageHost = std::move(host);
    bool waiting = false;
    for (InlineImage& image : m_images)
        if (image.contentDepth < 0 && image.loadFailed) {
            image.loadFailed = false;
            waiting = true;
        }
    if (waiting && m_imageHost) Relayout(0, 0);
}

bool RichEdit::ImageLoaded(const std::string& contentName, int naturalWidth, int naturalHeight) {
    InlineImage* found = nullptr;
    for (InlineImage& image : m_images)
        if (image.loadable && image.instanceName == contentName) {
            found = &image;
            break;
        }
    if (found == nullptr) return false;
    found->loaded = true;
    if (found->width > 0 && found->height > 0) {
        // A content of no size keeps its own scale: there is nothing to fit.
        if (m_imageHost && naturalWidth > 0 && naturalHeight > 0)
            m_imageHost->ScaleImage(*found, found->width * kPercent / naturalWidth,
                                    found->height * kPercent / naturalHeight);
        PlaceImages();
        return true;
    }
    found->width = naturalWidth > 0 ? naturalWidth : 0;
    found->height = naturalHeight > 0 ? naturalHeight : 0;
    // The lines beside it move: the field is laid out again whole, and its scroll range told.
    m_imageIndents.clear();
    for (InlineImage& image : m_images) image.placement = InlineImage::kDone;
    Relayout(0, 0);
    SetScroll(m_scroll);
    if ((m_flags & kAutoSizeFlag) != 0) m_pendingRemeasure = true;
    return true;
}
