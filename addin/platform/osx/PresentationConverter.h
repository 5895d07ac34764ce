#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/TSafeThread.h"

class PlayerFileSystem;

// Results of a presentation conversion made here; the plug-in gives the others.
enum ConversionResult : int32_t {
    kConversionResultOk = 0,
    kConversionResultAnotherConversionInProgress = 1000,
    kConversionResultFailed = 2002,
};

// Events of a file reference.
enum FileReferenceEvent : int32_t { kFileReferenceOpen = 12, kFileReferenceComplete = 13, kFileReferenceIOError = 14 };

// The least of the script's file reference that the converter needs: the file, its conversion
// state and thread, and its events, which an observer receives.
class FileReference {
public:
    static constexpr int32_t kConversionThreadKind = 132;
    using EventObserver = std::function<void(int32_t kind, int32_t code)>;

    virtual ~FileReference() = default;

    // The manager's idle step: a pending result becomes its event (0 complete, else an error).
    void ReportPendingResult();
    void ReportEvent(int32_t kind, int32_t code);
    void SetEventObserver(EventObserver observer) { m_observer = std::move(observer); }

    std::string localPath;
    std::string fileName;
    std::string fileType;
    std::atomic<bool> conversionCancelled{false};
    bool convertedFilePresent = false;
    std::atomic<int32_t> pendingConversionResult{-1};
    TSafeThread conversionThread{kConversionThreadKind};

private:
    EventObserver m_observer;
};

// The platform's file reference: presentation conversion through the converter plug-in, the file
// type from its HFS code.
class MacFileReference : public FileReference {
public:
    static constexpr int32_t kTransferThreadKind = 115;

    ~MacFileReference() override;

    bool StartPresentationConversion();
    bool DeleteConvertedPresentation();
    // The four characters of the file's HFS type, or null.
    const char* GetFileType(PlayerFileSystem& fs);

    TSafeThread transferThread{kTransferThreadKind};

private:
    static void ConversionProc(void* argument);
};

// Drops the plug-in; the next conversion loads it again.
void UnloadConverter();
// The name of a document-conversion error code.
const char* DocConversionErrorName(int32_t code);
// The text of a conversion result for its error event.
const char* ConversionResultName(int32_t code);

// UTF-16 to 32-bit characters and back, pairing surrogates; false for text that does not fit
// (capacity counts the terminator) or, back to UTF-16, characters outside Unicode.
bool UTF16ToUTF32(const char16_t* units, int32_t count, char32_t* out, int32_t capacity);
bool UTF32ToUTF16(const char32_t* chars, int32_t count, std::u16string* out);
