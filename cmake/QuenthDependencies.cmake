# System libraries from Debian (tools/debian-packages.txt). Found once here so that every
# folder links the same imported targets.
find_package(Threads REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(ZLIB REQUIRED)
find_package(fmt REQUIRED)
find_package(PkgConfig REQUIRED)
# ByteArray's LZMA: raw LZMA1 streams through liblzma.
pkg_check_modules(LZMA REQUIRED IMPORTED_TARGET liblzma)
add_library(Quenth::lzma ALIAS PkgConfig::LZMA)
# DXT compression's tests and benchmark: libsquish's encoder and decoder beside ours (Debian's
# pkg-config file has an empty prefix, so the header and library are looked up directly).
find_path(SQUISH_INCLUDE_DIR squish.h REQUIRED)
find_library(SQUISH_LIBRARY squish REQUIRED)
add_library(Quenth::squish INTERFACE IMPORTED)
target_include_directories(Quenth::squish INTERFACE ${SQUISH_INCLUDE_DIR})
target_link_libraries(Quenth::squish INTERFACE ${SQUISH_LIBRARY})
find_package(Boost 1.81.0 EXACT REQUIRED CONFIG COMPONENTS log filesystem thread url date_time program_options)
# The movie writer's fonts (tools/dwz): glyph outlines through FreeType.
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
add_library(Quenth::freetype ALIAS PkgConfig::FREETYPE)
# Game controllers on Linux: evdev nodes read through libevdev.
pkg_check_modules(LIBEVDEV REQUIRED IMPORTED_TARGET libevdev)
# The display's colour profile: the sRGB to display transform through LittleCMS.
pkg_check_modules(LCMS2 REQUIRED IMPORTED_TARGET lcms2)
add_library(Quenth::lcms2 ALIAS PkgConfig::LCMS2)
pkg_check_modules(JSONCPP REQUIRED IMPORTED_TARGET jsoncpp)
add_library(Quenth::jsoncpp ALIAS PkgConfig::JSONCPP)
pkg_check_modules(TINYXML2 REQUIRED IMPORTED_TARGET tinyxml2)
add_library(Quenth::tinyxml2 ALIAS PkgConfig::TINYXML2)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
add_library(Quenth::minizip ALIAS PkgConfig::MINIZIP)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
add_library(Quenth::libsecret ALIAS PkgConfig::LIBSECRET)
# The desktop's session bus (the screen saver's inhibit service): GIO's D-Bus client.
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
add_library(Quenth::gio ALIAS PkgConfig::GIO)
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
add_library(Quenth::gtk3 ALIAS PkgConfig::GTK3)
# The add-in's login page: a WebKitGTK view.
pkg_check_modules(WEBKIT2GTK REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
add_library(Quenth::webkit2gtk ALIAS PkgConfig::WEBKIT2GTK)
# GTK's print dialogs and print jobs (headers of their own, in GTK's library).
pkg_check_modules(GTK3UNIXPRINT REQUIRED IMPORTED_TARGET gtk+-unix-print-3.0)
add_library(Quenth::gtk3unixprint ALIAS PkgConfig::GTK3UNIXPRINT)
# GSL is header-only; Debian installs it under /usr/include/gsl.
find_path(GSL_INCLUDE_DIR gsl/narrow REQUIRED)
add_library(Quenth::gsl INTERFACE IMPORTED)
set_target_properties(Quenth::gsl PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${GSL_INCLUDE_DIR})
# Audio: echo cancelling, Opus, FFmpeg's audio codecs and (for comparisons) its resampler.
pkg_check_modules(SPEEXDSP REQUIRED IMPORTED_TARGET speexdsp)
add_library(Quenth::speexdsp ALIAS PkgConfig::SPEEXDSP)
pkg_check_modules(OPUS REQUIRED IMPORTED_TARGET opus)
add_library(Quenth::opus ALIAS PkgConfig::OPUS)
pkg_check_modules(AVCODEC REQUIRED IMPORTED_TARGET libavcodec libavutil)
add_library(Quenth::avcodec ALIAS PkgConfig::AVCODEC)
pkg_check_modules(AVFORMAT REQUIRED IMPORTED_TARGET libavformat)
add_library(Quenth::avformat ALIAS PkgConfig::AVFORMAT)
pkg_check_modules(SWSCALE REQUIRED IMPORTED_TARGET libswscale)
add_library(Quenth::swscale ALIAS PkgConfig::SWSCALE)
pkg_check_modules(SWRESAMPLE REQUIRED IMPORTED_TARGET libswresample)
add_library(Quenth::swresample ALIAS PkgConfig::SWRESAMPLE)
# H.264 for the offline recorder's MP4 recordings.
pkg_check_modules(X264 REQUIRED IMPORTED_TARGET x264)
add_library(Quenth::x264 ALIAS PkgConfig::X264)
# Duktape (duktape-dev): the package's single-file source, which the engine layer builds with
# options of its own (platform/cef/CMakeLists.txt).
find_path(DUKTAPE_SOURCE_DIR duktape.c PATHS /usr/share/duktape NO_DEFAULT_PATH REQUIRED)

# ICU: the reference the add-in's text conversions are checked and measured against.
find_package(ICU REQUIRED COMPONENTS uc)
# The add-in core's regular expressions; libpng reads back what its PNG writer writes.
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
add_library(Quenth::pcre2 ALIAS PkgConfig::PCRE2)
find_package(PNG REQUIRED)
# Audio devices: the PulseAudio client library with its threaded main loop.
pkg_check_modules(PULSE REQUIRED IMPORTED_TARGET libpulse)
add_library(Quenth::pulse ALIAS PkgConfig::PULSE)
# The UI toolkit draws views into images.
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
add_library(Quenth::cairo ALIAS PkgConfig::CAIRO)
# The rasterizer's tests and benchmarks compare projective and box-filtered sampling with pixman's.
pkg_check_modules(PIXMAN REQUIRED IMPORTED_TARGET pixman-1)
add_library(Quenth::pixman ALIAS PkgConfig::PIXMAN)
# The rasterizer's fill-rate benchmark runs AGG's scanline rasterizer on the same scenes.
pkg_check_modules(AGG REQUIRED IMPORTED_TARGET libagg)
add_library(Quenth::agg ALIAS PkgConfig::AGG)
# The bitmap filters' tests and benchmarks measure the blur, colour matrix and convolution beside
# OpenCV's image processing (Debian ships no pkg-config file for its core and imgproc alone).
find_path(OPENCV_INCLUDE_DIR opencv2/imgproc.hpp PATH_SUFFIXES opencv4 REQUIRED)
find_library(OPENCV_CORE_LIBRARY opencv_core REQUIRED)
find_library(OPENCV_IMGPROC_LIBRARY opencv_imgproc REQUIRED)
add_library(Quenth::opencv INTERFACE IMPORTED)
set_target_properties(Quenth::opencv PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${OPENCV_INCLUDE_DIR}
  INTERFACE_LINK_LIBRARIES "${OPENCV_IMGPROC_LIBRARY};${OPENCV_CORE_LIBRARY}")
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
add_library(Quenth::fontconfig ALIAS PkgConfig::FONTCONFIG)
# WebRTC client layer: ICE, SRTP, VP8 and colour conversion (libyuv has no pkg-config file).
pkg_check_modules(NICE REQUIRED IMPORTED_TARGET nice)
add_library(Quenth::nice ALIAS PkgConfig::NICE)
pkg_check_modules(SRTP2 REQUIRED IMPORTED_TARGET libsrtp2)
add_library(Quenth::srtp2 ALIAS PkgConfig::SRTP2)
pkg_check_modules(WEBRTC_VPX REQUIRED IMPORTED_TARGET vpx)
add_library(Quenth::vpx ALIAS PkgConfig::WEBRTC_VPX)
find_library(YUV_LIBRARY yuv REQUIRED)
add_library(Quenth::yuv UNKNOWN IMPORTED)
set_target_properties(Quenth::yuv PROPERTIES IMPORTED_LOCATION ${YUV_LIBRARY})

if(QUENTH_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
# The LIR evaluator of the JIT's tests calls run-time helpers through libffi; its library is
# defined in every configuration, as test-support libraries are.
pkg_check_modules(LIBFFI REQUIRED IMPORTED_TARGET libffi)
add_library(Quenth::ffi ALIAS PkgConfig::LIBFFI)
# Peer of the VM's number conversions in their tests and benchmark.
if(QUENTH_BUILD_TESTS OR QUENTH_BUILD_BENCH)
  find_package(double-conversion REQUIRED)
endif()
if(QUENTH_BUILD_BENCH)
  find_package(benchmark REQUIRED)
  # Peer of the add-in memory benchmark: the Boehm collector (it opens mimalloc at run time).
  pkg_check_modules(BDWGC REQUIRED IMPORTED_TARGET bdw-gc)
  add_library(Quenth::bdwgc ALIAS PkgConfig::BDWGC)
  # Peer of the screen frames' 24-bit conversion (libyuv-dev ships no pkg-config file).
  find_path(LIBYUV_INCLUDE_DIR libyuv.h REQUIRED)
  find_library(LIBYUV_LIBRARY yuv REQUIRED)
  add_library(Quenth::libyuv UNKNOWN IMPORTED)
  set_target_properties(Quenth::libyuv PROPERTIES IMPORTED_LOCATION ${LIBYUV_LIBRARY} INTERFACE_INCLUDE_DIRECTORIES ${LIBYUV_INCLUDE_DIR})
  # Peer of the VM's hash tables in their benchmark.
  find_package(absl CONFIG REQUIRED)
endif()
# The desktop: X11 with shared-memory images, Composite, XFixes, RandR and image cursors (Xcursor).
pkg_check_modules(X11DESKTOP REQUIRED IMPORTED_TARGET x11 xext xcomposite xdamage xfixes xrandr xcursor)
add_library(Quenth::x11 ALIAS PkgConfig::X11DESKTOP)
# OpenGL in its compatibility profile with GLX and EGL (Mesa's llvmpipe on this machine).
pkg_check_modules(GLDESKTOP REQUIRED IMPORTED_TARGET gl egl glx)
add_library(Quenth::gl ALIAS PkgConfig::GLDESKTOP)
# Input injection for remote control: XTest.
pkg_check_modules(XTST REQUIRED IMPORTED_TARGET x11 xtst)
add_library(Quenth::xtst ALIAS PkgConfig::XTST)
