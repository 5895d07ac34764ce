#pragma once

#include <cstdint>

#include "mediasdk/kernel/ASCIIString.h"
#include "mediasdk/kernel/UTF8String.h"

namespace mediasdk {

// How manifests tell bare names, relative paths and absolute locations apart, and how they
// resolve a playlist's or segment's URI against its base.
enum URLClass : int32_t { kURLBareName = 0, kURLRelative = 1, kURLAbsolute = 2 };

int32_t classifyURL(const kernel::UTF8String& url);
// The host (with its port), or with withScheme the text from the start through the host; empty
// for a URL that is not absolute or has no "//".
kernel::UTF8String urlHostPart(const kernel::UTF8String& url, bool withScheme);
kernel::Latin1String latin1FromUTF8(const kernel::UTF8String& text);
// prefix + uri + the base's query (kept only with keepQuery and when the uri has none); dot
// segments are left as they are.
kernel::UTF8String resolvePlaylistURL(const kernel::UTF8String& uri, const kernel::UTF8String& base, bool keepQuery);

}  // namespace mediasdk
