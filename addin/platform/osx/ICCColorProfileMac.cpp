#include "platform/osx/ICCColorProfileMac.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <lcms2.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/PlayerTrace.h"

namespace {
constexpr char kSrgbDescription[] = "sRGB IEC61966-2.1";
// A profile larger than this is not one a display publishes.
constexpr long kMaxProfileBytes = 64L << 20;

// The profile published on the root window of the default display; empty without a display or
// a profile.
std::vector<uint8_t> DisplayProfileBytes() {
    std::vector<uint8_t> bytes;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return bytes;
    const Atom property = XInternAtom(display, "_ICC_PROFILE", True);
    if (property != None) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, DefaultRootWindow(display), property, 0, kMaxProfileBytes / 4, False,
                               AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
            data != nullptr) {
            if (format == 8 && after == 0) bytes.assign(data, data + count);
            XFree(data);
        }
    }
    XCloseDisplay(display);
    return bytes;
}

std::string ProfileDescription(cmsHPROFILE profile) {
    char text[256] = {};
    if (cmsGetProfileInfoASCII(profile, cmsInfoDescription, "en", "US", text, sizeof(text)) == 0) return "unnamed";
    return text;
}
}  // namespace

ICCColorProfileMac::~ICCColorProfileMac() { FreeTransform(); }

void ICCColorProfileMac::FreeTransform() {
    if (m_transform != nullptr) cmsDeleteTransform(static_cast<cmsHTRANSFORM>(m_transform));
    m_transform = nullptr;
}

bool ICCColorProfileMac::InitWorld() {
    const std::vector<uint8_t> profile = DisplayProfileBytes();
    return InitWorldWithProfile(profile.empty() ? nullptr : profile.data(), profile.size());
}

bool ICCColorProfileMac::InitWorldWithProfile(const uint8_t* bytes, size_t length) {
    m_hasTransform = false;
    FreeTransform();
    cmsHPROFILE display =
        bytes != nullptr && length > 0 ? cmsOpenProfileFromMem(bytes, static_cast<cmsUInt32Number>(length)) : nullptr;
    // Only an RGB output profile can take the pixels; anything else leaves them as sRGB.
    const bool takesRgb = display != nullptr && cmsGetColorSpace(display) == cmsSigRgbData &&
                          (cmsIsMatrixShaper(display) || cmsIsCLUT(display, INTENT_PERCEPTUAL, LCMS_USED_AS_OUTPUT));
    if (display != nullptr && !takesRgb) {
        cmsCloseProfile(display);
        display = nullptr;
    }
    const std::string displayName = display != nullptr ? ProfileDescription(display) : kSrgbDescription;
    PlayerTrace("======= ICCColorProfileMac::InitWorld, main display profileURL is %s", displayName.c_str());
    PlayerTrace("======= ICCColorProfileMac::InitWorld, rgb profileURL is %s", kSrgbDescription);
    if (display != nullptr) {
        cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        m_transform =
            cmsCreateTransform(srgb, TYPE_RGBA_8, display, TYPE_RGBA_8, INTENT_PERCEPTUAL, cmsFLAGS_COPY_ALPHA);
        cmsCloseProfile(srgb);
        cmsCloseProfile(display);
    }
    m_hasTransform = true;
    PlayerTrace("======= ICCColorProfileMac::InitWorld, colorSyncTransform is %s",
                m_transform != nullptr ? "sRGB to display" : "identity");
    return m_hasTransform;
}

void ICCColorProfileMac::Convert(uint8_t* source, int32_t sourceRowBytes, uint8_t* destination,
                                 int32_t destinationRowBytes, int32_t width, int32_t height) {
    if (!m_hasTransform || source == nullptr || destination == nullptr || width < 1 || height < 1) return;
    SwapRedBlue(source, sourceRowBytes, width, height);
    if (m_transform != nullptr) {
        cmsDoTransformLineStride(static_cast<cmsHTRANSFORM>(m_transform), source, destination,
                                 static_cast<cmsUInt32Number>(width), static_cast<cmsUInt32Number>(height),
                                 static_cast<cmsUInt32Number>(sourceRowBytes),
                                 static_cast<cmsUInt32Number>(destinationRowBytes), 0, 0);
    } else if (source != destination) {
        for (int32_t y = 0; y < height; ++y) {
            std::memmove(destination + static_cast<intptr_t>(y) * destinationRowBytes,
                         source + static_cast<intptr_t>(y) * sourceRowBytes, static_cast<size_t>(width) * 4);
        }
    }
    // The caller's source keeps its own pixel order.
    if (source != destination) SwapRedBlue(source, sourceRowBytes, width, height);
    SwapRedBlue(destination, destinationRowBytes, width, height);
}
