#include "core/sdisplay/EditTextImageLoad.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/CorePlayer/CorePlayer.h"
#include "core/MovieLoadNotices.h"
#include "core/Security/SecurityContext.h"
#include "core/URLRequest.h"
#include "core/edittext/InlineImage.h"
#include "core/player/LoadedImage.h"
#include "core/sdisplay/EditTextObject.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SBitmap.h"
#include "core/sobject/SCharacter.h"
#include "core/sobject/SObject.h"
#include "core/splay/DwzTags.h"
#include "core/splay/ScriptPlayer.h"
#include "core/splay/ScriptThread.h"
#include "platform/PlayerTrace.h"

namespace {

constexpr int32_t kLoadIntoTargetFlag = 0x40;
// Where the loaded movie stands inside the clip made for the image (which has no other child).
constexpr int32_t kContentDepth = 1;
constexpr int32_t kTwipsPerPixel = 20;

void Fail(const std::string& url, const char* why) {
    PlayerTrace("Text field image %s not shown: %s\n", url.c_str(), why);
}

int32_t Pixels(int32_t twips) { return static_cast<int32_t>(std::lround(twips / double{kTwipsPerPixel})); }

// The loaded movie placed inside the clip, one of the clip's timelines; null when refused.
ScriptPlayer* PlaceMovie(CorePlayer* player, ScriptThread* clip) {
    SObject* root = clip->RootObject();
    DisplayList* display = clip->GetDisplayList();
    if (root == nullptr || display == nullptr || root->FindChild(kContentDepth) != nullptr) return nullptr;
    auto movie = std::unique_ptr<ScriptPlayer>(player->CreateMovie(nullptr));
    if (movie == nullptr) return nullptr;
    SCharacter* character = movie->CreateCharacter(CorePlayer::kLoadedMovieCharacterId);
    if (character == nullptr) return nullptr;
    character->type = SCharacter::kSprite;
    character->bounds = SRECT{};
    PlaceObject place;
    place.flags = kPlaceHasCharacter | kPlaceHasMatrix;
    GeomMatrix::SetTranslation(0, 0, &place.matrix, nullptr);
    place.parent = root;
    place.character = character;
    place.depth = kContentDepth;
    SObject* object = display->PlaceObjectAt(place);
    if (object == nullptr) return nullptr;
    if (!clip->AdoptTimeline(movie.get())) {
        display->RemoveObject(root, kContentDepth);
        return nullptr;
    }
    movie->BindRootObject(display, object);
    return movie.release();
}

// The field showing the clip, or null once either is gone.
RichEdit* FieldOf(const ScriptThreadHandle* clip) {
    SObject* content = clip->thread != nullptr ? clip->thread->RootObject() : nullptr;
    return content != nullptr && content->m_parent != nullptr && content->m_name != nullptr
               ? EditTextObject::Get(content->m_parent)
               : nullptr;
}

// Shows what arrived in the clip and tells the field its natural size in pixels.
void Show(CorePlayer* player, const ScriptThreadHandle* handle, const std::string& url,
          const std::vector<uint8_t>& bytes) {
    if (FieldOf(handle) == nullptr) return;
    ScriptThread* clip = handle->thread;
    const int32_t size = static_cast<int32_t>(bytes.size());
    const int32_t kind = bytes.size() > static_cast<size_t>(CorePlayer::kMaxMovieLoadBytes)
                             ? kContentUnknown
                             : ScriptPlayer::SniffContent(bytes.data(), size);
    std::unique_ptr<SBitmap> image =
        LoadedImage::IsImage(kind) ? LoadedImage::Decode(player, bytes.data(), size) : nullptr;
    if (kind != kContentMovie && image == nullptr)
        return Fail(url, "the content is not a movie or an image that can be read");
    ScriptPlayer* movie = PlaceMovie(player, clip);
    if (movie == nullptr) return Fail(url, "its clip refused it");
    movie->SetURL(url.c_str());
    movie->SetExpectedLength(size);
    movie->PushData(bytes.data(), size, 1);
    movie->FinishData();
    int32_t width = 0, height = 0;
    if (image != nullptr) {
        width = image->GetWidth();
        height = image->GetHeight();
        if (!LoadedImage::Show(movie, std::move(image))) return Fail(url, "its clip refused it");
    } else {
        if (!movie->HeaderRead() || movie->LoadStatus() < 0) {
            // What stays is the empty clip: the movie's own timeline goes with it.
            clip->RemoveChildClip(clip->RootObject(), kContentDepth);
            return Fail(url, "the movie is damaged");
        }
        movie->SetDataComplete(true, movie->Version());
        const SRECT& frame = movie->FrameRect();
        width = Pixels(frame.xmax - frame.xmin);
        height = Pixels(frame.ymax - frame.ymin);
    }
    // The movie's start may have changed the tree: the clip and its field are looked up again.
    RichEdit* edit = FieldOf(handle);
    if (edit == nullptr) return;
    SObject* content = handle->thread->RootObject();
    if (edit->ImageLoaded(content->m_name, width, height)) content->m_parent->Modify(SObject::kChangedDrawing);
}

// What the player's loads bring of the file: its bytes once whole, for the clip if it is still there.
class ImageFileNotices final : public MovieLoadNotices {
public:
    ImageFileNotices(CorePlayer* player, ScriptThread* clip) : m_player(player), m_clip(clip->GetHandle()) {}
    ~ImageFileNotices() override { m_clip->Release(); }
    ImageFileNotices(const ImageFileNotices&) = delete;
    ImageFileNotices& operator=(const ImageFileNotices&) = delete;
    bool TakesContent() const override { return true; }
    void Arrived(const std::string& url, std::vector<uint8_t> bytes) override { Show(m_player, m_clip, url, bytes); }

private:
    CorePlayer* m_player;
    ScriptThreadHandle* m_clip;
};

class ImageFileRequest final : public URLRequest {
public:
    ImageFileRequest(CorePlayer* player, ScriptThread* clip)
        : m_notices(std::make_unique<ImageFileNotices>(player, clip)) {}
    std::unique_ptr<MovieLoadNotices> TakeMovieLoadNotices() override { return std::move(m_notices); }

private:
    std::unique_ptr<MovieLoadNotices> m_notices;
};

// An image whose tag asks for the policy file of another origin's server waits for that file to
// be read: then its request is queued whatever the file allows, as a file shown in a clip needs
// no permission, only reading its pixels would. True when the request waits.
bool WaitForPolicyFile(CorePlayer* player, URLRequest* request) {
    SecurityContext* context = request->requestorContext;
    const ScriptPlayer* root = player->RootMovie();
    const std::string url = CorePlayer::MovieLoadURL(request->url, root != nullptr ? root->URL() : nullptr);
    const int32_t match = context != nullptr && context->UsesExactDomainRules() ? 1 : 2;
    if (context == nullptr || url.empty() ||
        player->DataAccessVerdict(context, url.c_str(), match) != CorePlayer::kAccessNeedsPolicy)
        return false;
    request->url = url;
    return player->CheckByPolicy(request, context,
                                 [player](URLRequest* waited, bool /*allowed*/) { player->QueueURLRequest(waited); });
}

}  // namespace

bool EditTextImageLoad::Request(SObject* clip, const InlineImage& image) {
    ScriptThread* timeline = clip != nullptr ? clip->m_thread : nullptr;
    CorePlayer* player = timeline != nullptr ? timeline->GetCorePlayer() : nullptr;
    ScriptPlayer* movie = clip->m_character != nullptr ? clip->m_character->player : nullptr;
    if (player == nullptr || movie == nullptr || !image.loadable) return false;
    auto* request = new ImageFileRequest(player, timeline);
    request->url = image.source;
    request->hasTarget = true;
    player->GetTargetPath(&request->target, timeline, '/', false);
    request->flags = kLoadIntoTargetFlag;
    request->requestorContext = player->MovieSecurityContext(movie);
    if (image.checkPolicyFile && WaitForPolicyFile(player, request)) return true;
    return player->QueueURLRequest(request);
}
