#include "platform/osx/PresentationConverter.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "core/UTFConversion.h"
#include "platform/osx/MacBundle.h"
#include "platform/osx/PlayerFileSystem.h"

namespace {

constexpr int32_t kPathCapacity = 1024;
constexpr int32_t kStopMs = 2000;

using IsSupportedFn = int (*)();
using VersionFn = bool (*)(wchar_t*, int, wchar_t*, int);
using ConvertFn = int (*)(const wchar_t*, wchar_t*, int*);
using DeleteFn = int (*)(const wchar_t*);
static_assert(sizeof(wchar_t) == sizeof(char32_t), "the plug-in takes 32-bit characters");

// The process-wide binding; only the player's thread loads and unloads it.
struct Converter {
    std::unique_ptr<MacBundle> bundle;
    IsSupportedFn isSupported = nullptr;
    VersionFn version = nullptr;
    ConvertFn convert = nullptr;
    DeleteFn deleteOutput = nullptr;
};
std::mutex g_converterLock;
Converter g_converter;

bool LoadConverter() {
    std::lock_guard<std::mutex> hold(g_converterLock);
    if (g_converter.convert != nullptr) return true;
    MacBundle* main = MacBundle::MainBundle();
    if (main == nullptr) return false;
    const std::string resource = main->FindResource("Slidewright", "bundle");
    Converter loaded;
    if (!resource.empty()) loaded.bundle = MacBundle::CreateWithPath(resource);
    if (loaded.bundle != nullptr) {
        loaded.isSupported = reinterpret_cast<IsSupportedFn>(loaded.bundle->GetFunctionPointer("IsPPTXtoPPTSupported"));
        loaded.version = reinterpret_cast<VersionFn>(loaded.bundle->GetFunctionPointer("GetPowerPointVersion"));
        loaded.convert = reinterpret_cast<ConvertFn>(loaded.bundle->GetFunctionPointer("ConvertPPTXtoPPT"));
        loaded.deleteOutput = reinterpret_cast<DeleteFn>(loaded.bundle->GetFunctionPointer("DeleteOutputFile"));
    }
    if (loaded.isSupported == nullptr || loaded.version == nullptr || loaded.convert == nullptr ||
        loaded.deleteOutput == nullptr)
        return false;  // the bundle goes with loaded
    g_converter = std::move(loaded);
    return true;
}

Converter Current() {
    std::lock_guard<std::mutex> hold(g_converterLock);
    Converter c;
    c.isSupported = g_converter.isSupported;
    c.version = g_converter.version;
    c.convert = g_converter.convert;
    c.deleteOutput = g_converter.deleteOutput;
    return c;
}

// The path as the plug-in takes it, or false when it does not fit.
bool WidePath(const std::string& path, std::vector<char32_t>* wide) {
    const int count = ConvertUTF8ToUTF16(path.data(), static_cast<int>(path.size()), nullptr, 0);
    if (count < 0 || count >= kPathCapacity) return false;
    std::vector<char16_t> units(kPathCapacity, 0);
    ConvertUTF8ToUTF16(path.data(), static_cast<int>(path.size()), units.data(), kPathCapacity);
    wide->assign(kPathCapacity + 1, 0);
    return UTF16ToUTF32(units.data(), count, wide->data(), kPathCapacity + 1);
}

std::string NarrowPath(const char32_t* chars, int32_t count) {
    std::u16string units;
    if (!UTF32ToUTF16(chars, count, &units)) return {};
    std::string out(static_cast<size_t>(units.size()) * 3 + 2, '\0');
    const int n =
        UTF16ToUTF8Buffer(units.data(), static_cast<int>(units.size()), out.data(), static_cast<int>(out.size()));
    out.resize(n > 0 ? std::strlen(out.c_str()) : 0);
    return out;
}

std::string LastComponent(const std::string& path) {
    std::string name = path.substr(path.rfind('/') + 1);
    return name.substr(0, name.find('?'));
}

}  // namespace

bool UTF16ToUTF32(const char16_t* units, int32_t count, char32_t* out, int32_t capacity) {
    int32_t n = 0;
    for (int32_t i = 0; i < count; ++i) {
        char32_t c = units[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        }
        if (n + 1 >= capacity) return false;
        out[n++] = c;
    }
    if (n >= capacity) return false;
    out[n] = 0;
    return true;
}

bool UTF32ToUTF16(const char32_t* chars, int32_t count, std::u16string* out) {
    out->clear();
    for (int32_t i = 0; i < count && chars[i] != 0; ++i) {
        const char32_t c = chars[i];
        if (c > 0x10FFFF) return false;
        if (c >= 0x10000) {
            out->push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            out->push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            out->push_back(static_cast<char16_t>(c));
        }
    }
    return true;
}

void FileReference::ReportEvent(int32_t kind, int32_t code) {
    if (m_observer) m_observer(kind, code);
}

void FileReference::ReportPendingResult() {
    const int32_t result = pendingConversionResult.exchange(-1, std::memory_order_acquire);
    if (result < 0) return;
    ReportEvent(result == 0 ? kFileReferenceComplete : kFileReferenceIOError, result);
}

MacFileReference::~MacFileReference() { conversionThread.Stop(kStopMs); }

bool MacFileReference::StartPresentationConversion() {
    if (!LoadConverter()) {
        if (MacBundle::MainBundle() != nullptr) ReportEvent(kFileReferenceIOError, kConversionResultFailed);
        return false;
    }
    // Looked at first: a running conversion writes the path and name when it ends, so they are
    // not read while it runs.
    if (conversionThread.IsRunning()) {
        ReportEvent(kFileReferenceIOError, kConversionResultAnotherConversionInProgress);
        return false;
    }
    if (localPath.empty()) {
        ReportEvent(kFileReferenceIOError, kConversionResultFailed);
        return false;
    }
    const int32_t supported = Current().isSupported();
    if (supported != 0) {
        ReportEvent(kFileReferenceIOError, supported);
        return false;
    }
    conversionCancelled = false;
    ReportEvent(kFileReferenceOpen, 0);
    conversionThread.Start(&MacFileReference::ConversionProc, this, 0, nullptr);
    return true;
}

void MacFileReference::ConversionProc(void* argument) {
    auto* self = static_cast<MacFileReference*>(argument);
    const Converter c = Current();
    std::vector<char32_t> source;
    int32_t result = kConversionResultFailed;
    std::vector<char32_t> output(kPathCapacity, 0);
    int capacity = kPathCapacity;
    if (c.convert != nullptr && WidePath(self->localPath, &source))
        result = c.convert(reinterpret_cast<const wchar_t*>(source.data()), reinterpret_cast<wchar_t*>(output.data()),
                           &capacity);
    if (self->conversionCancelled) {
        if (result == 0 && c.deleteOutput != nullptr) c.deleteOutput(reinterpret_cast<const wchar_t*>(output.data()));
        return;
    }
    if (result == 0) {
        const int32_t length = capacity >= 0 && capacity < kPathCapacity ? capacity : kPathCapacity - 1;
        const std::string path = NarrowPath(output.data(), length);
        if (path.empty()) {
            result = kConversionResultFailed;
        } else {
            self->fileName = LastComponent(path);
            self->localPath = path;
            self->convertedFilePresent = true;
        }
    }
    self->pendingConversionResult.store(result, std::memory_order_release);
}

bool MacFileReference::DeleteConvertedPresentation() {
    if (!convertedFilePresent) return false;
    const Converter c = Current();
    std::vector<char32_t> wide;
    if (c.deleteOutput == nullptr || !WidePath(localPath, &wide)) return false;
    const int result = c.deleteOutput(reinterpret_cast<const wchar_t*>(wide.data()));
    if (result != 0 && result != 1) return false;
    localPath.clear();
    fileName.clear();
    fileType.clear();
    convertedFilePresent = false;
    return true;
}

const char* MacFileReference::GetFileType(PlayerFileSystem& /*fs*/) {
    if (localPath.empty()) return nullptr;
    const uint32_t code = GetHFSTypeCode(localPath.c_str());
    if (code == 0) return fileType.empty() ? nullptr : fileType.c_str();
    fileType = {static_cast<char>(code >> 24), static_cast<char>(code >> 16), static_cast<char>(code >> 8),
                static_cast<char>(code)};
    return fileType.c_str();
}

void UnloadConverter() {
    std::lock_guard<std::mutex> hold(g_converterLock);
    g_converter = Converter();
}

const char* DocConversionErrorName(int32_t code) {
    static const char* const kNames[] = {"kDocConversionNoError",
                                         "kDocConversionNoConversionPossible",
                                         "kDocConversionAnotherConversionInProgress",
                                         "kDocConversionCanNotCreateDstFile",
                                         "kDocConversionPowerPointNotInstalled",
                                         "kDocConversionWordNotInstalled",
                                         "kDocConversionExcelNotInstalled",
                                         "kDocConversionHostApplicationBusy",
                                         "kDocConversionHostAppVersionNotSupported",
                                         "kDocConversionHostObjectCreationFailed",
                                         "kDocConversionOsNotSupported",
                                         "kDocConversionCouldNotOpenSrcFile",
                                         "kDocConversionSaveFileFailed",
                                         "kDocConversionTempFileCreationFailed",
                                         "kDocConversionUnknownError"};
    return code >= 0 && code < 15 ? kNames[code] : "UndefinedError";
}

const char* ConversionResultName(int32_t code) {
    switch (code) {
    case 1000: return "kConversionResult_AnotherConversionInProgress";
    case 1001: return "kConversionResult_DstFileExists";
    case 1002: return "kConversionResult_PowerPointModalDialogOpen";
    case 1003: return "kConversionResult_OutBufferTooSmall";
    case 2001: return "kConversionResult_SaveAsFailed";
    case 2002: return "kConversionResult_Failed";
    case 2003: return "kConversionResult_TempFileCreationFailed";
    case 2004: return "kConversionResult_WeakPasswordProtected";
    case 2005: return "kConversionResult_OsNotSupported";
    case 2006: return "kConversionResult_UnableToOpenPresentation";
    case 3000: return "kConversionResult_InvalidFile";
    case 3001: return "kConversionResult_PasswordProtected";
    default: return code >= 2000 ? "kConversionResult_PowerPointNotInstalled" : "";
    }
}
