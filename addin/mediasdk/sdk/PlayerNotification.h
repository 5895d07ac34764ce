#pragma once

#include "mediasdk/sdk/KSDKEventClasses.h"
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

enum class LoadInformationType : int32_t { FRAGMENT = 0, TRACK = 1, MANIFEST = 2 };

// What the engine tells of one download: a fragment, a track's fragment or a manifest.
class LoadInformation final : public KSDKWithUserData<KSDKUserDataObject> {
public:
    LoadInformationType type = LoadInformationType::FRAGMENT;
    kernel::UTF8String url;
    int32_t periodIndex = 0;
    int32_t size = 0;
    double mediaDuration = 0.0;     // ms
    double downloadDuration = 0.0;  // ms
    kernel::UTF8String trackType;
    kernel::UTF8String trackName;
    int32_t trackIndex = 0;
};

constexpr int32_t kIdLoadInformationEvent = 40;

class LoadInformationEvent final : public KSDKEventOf<kIdLoadInformationEvent> {
public:
    LoadInformationEvent(int32_t type, KSDKEventTargetInterface* target, const LoadInformation& information)
        : KSDKEventOf(type, target), information(information) {}
    const LoadInformation information;
};

// An empty dictionary from the metadata factory, or null.
SdkRef<Metadata> newNotificationMetadata();

// One bitrate rendition of the content as the engine chose it.
class Profile final : public KSDKWithUserData<KSDKUserDataObject> {
public:
    uint32_t bitRate = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    bool isAudioOnly = false;
    bool isIFrame = false;
    kernel::UTF8String codecs;
};

constexpr int32_t kIdProfileEvent = 45;

class ProfileEvent final : public KSDKEventOf<kIdProfileEvent> {
public:
    ProfileEvent(int32_t type, KSDKEventTargetInterface* target, int32_t profileIndex, double time,
                 const Profile& profile, const kernel::UTF8String& description, int32_t value)
        : KSDKEventOf(type, target), profileIndex(profileIndex), time(time), profile(profile), description(description),
          value(value) {}
    const int32_t profileIndex;  // among the item's profiles, -1 when none matches
    const double time;           // ms
    const Profile profile;
    const kernel::UTF8String description;
    const int32_t value;
};

// The text with the first occurrence of pattern replaced (a copy when there is none).
kernel::UTF8String replaceFirst(const kernel::UTF8String& text, const char* pattern, const char* replacement);

// The pairs of an engine description ("key::=value" joined by ","; a comma inside a value is
// kept) as a new dictionary; a text without "::=" is the "url" alone. Null when no dictionary
// could be made.
SdkRef<Metadata> metadataFromDescription(const kernel::UTF8String& text);

// The download an engine description tells of, or false when it names no URL. A "rendition url"
// is read as the URL.
bool parseLoadDescription(const kernel::UTF8String& description, LoadInformation* out);

// The details of a failed download: "DOWNLOAD_ERROR", "URL" and, for a fragment or a manifest,
// what failed. Null when no dictionary could be made.
SdkRef<Metadata> downloadErrorMetadata(const LoadInformation& information);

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
inline constexpr const char* kAudioTrackName = "AUDIO_TRACK_NAME";
inline constexpr const char* kAudioTrackLanguage = "AUDIO_TRACK_LANGUAGE";
inline constexpr const char* kAudioTrackErrorText = "Audio track error.";
inline constexpr const char* kAudioOnlyEndText = "Audio only stream Ending";
}  // namespace notification

}  // namespace mediasdk
