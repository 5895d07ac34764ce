#pragma once

#include "mediasdk/sdk/Metadata.h"

namespace mediasdk {

enum class NotificationType : int32_t { INFO = 0, WARNING = 1, ERROR = 2 };

// What a warning or an error carries to the application: its kind, the SDK code, the details and
// an optional inner notification. Holds one reference to each of the two.
class Notification final : public KSDKCounted<KSDKWithUserData<KSDKCountedUserObject>> {
public:
    Notification(NotificationType type, int32_t code, MetadataInterface* metadata, Notification* inner = nullptr)
        : type(type), code(code), metadata(holdRef(metadata)), innerNotification(holdRef(inner)) {}

    const NotificationType type;
    const int32_t code;
    const SdkRef<MetadataInterface> metadata;
    const SdkRef<Notification> innerNotification;

private:
    template <typename T>
    static SdkRef<T> holdRef(T* object) {
        if (object) object->addRef();
        return SdkRef<T>::adopt(object);
    }
};

// The SDK code an engine result stands for.
int32_t sdkCodeForEngineResult(int32_t engineCode);

// Whether the failure described by metadata only warrants a warning: a download failure of a
// manifest or fragment, a parse, seek-time or fragment-read failure, or a missing file whose
// description names a media segment.
bool isRecoverableFailure(const MetadataInterface& metadata);

// The messages and keys of notification details.
namespace notification {
inline constexpr const char* kNativeError = "NATIVE_ERROR";
inline constexpr const char* kNativeErrorCode = "NATIVE_ERROR_CODE";
inline constexpr const char* kSdkErrorCode = "KSDK_ERROR_CODE";
inline constexpr const char* kSdkError = "KSDK_ERROR";
inline constexpr const char* kDescription = "DESCRIPTION";
inline constexpr const char* kInnerNotification = "INNER_NOTIFICATION";
inline constexpr const char* kWarning = "WARNING";
inline constexpr const char* kError = "ERROR";
inline constexpr const char* kDownloadError = "DOWNLOAD_ERROR";
inline constexpr const char* kUrl = "URL";
inline constexpr const char* kContentError = "CONTENT_ERROR";
inline constexpr const char* kManifestError = "MANIFEST_ERROR";
inline constexpr const char* kNativeErrorText = "Native error received.";
inline constexpr const char* kRecoverableText = "A recoverable error has occured.";
inline constexpr const char* kGenericWarningText = "Generic warning received.";
inline constexpr const char* kDownloadErrorText = "An error has occurred while attempting to download data.";
inline constexpr const char* kFragmentErrorText = "An error has occurred while downloading a fragment.";
inline constexpr const char* kManifestErrorText = "An error has occurred while downloading a manifest.";
inline constexpr const char* kAudioOnlyStartText = "Audio only stream starting";
inline constexpr const char* kAudioOnlyEndText = "Audio only stream Ending";
}  // namespace notification

}  // namespace mediasdk
