// Sound and SoundChannel natives, and the pump of generated sound.
#include "zvmglue/sound/SoundGlue.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/CorePlayer/CorePlayer.h"
#include "core/Security/SecurityContext.h"
#include "core/Security/SecurityContextTable.h"
#include "core/SecurityPolicy/PolicyFileManager.h"
#include "core/mp3decoder/Mp3Decoder.h"
#include "core/player/CocoaURLStreamProvider.h"
#include "core/player/HostRootUrl.h"
#include "core/player/PlayerSound.h"
#include "core/sdoactions/Id3Reader.h"
#include "core/sndcodec/SoundDecompressorSet.h"
#include "core/sndmix/CoreSoundMix.h"
#include "core/sndmix/SoundChannel.h"
#include "core/sobject/SCharacter.h"
#include "platform/PlayerTrace.h"
#include "vm/core/String.h"
#include "vm/core/StringUtf8Buffer.h"
#include "vm/core/Toplevel.h"
#include "vm/core/builtins/ArrayObject.h"
#include "vm/core/builtins/ByteArrayData.h"
#include "vm/core/builtins/ByteArrayObject.h"
#include "vm/memory/GCRoot.h"
#include "zvmglue/events/ScriptEvents.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/medianet/LoadedContent.h"
#include "zvmglue/medianet/LoaderRequest.h"
#include "zvmglue/sound/GeneratedSoundDecomp.h"
#include "zvmglue/sound/PcmResampler.h"
#include "zvmglue/sound/SoundStream.h"
#include "zvmglue/sound/SoundTransformGlue.h"
#include "zvmglueNatives.h"

// What the mixer holds of a script channel: counted, and a root over the channel object that also
// holds a reference on it, so that a playing channel stays alive without a script reference (the
// root alone keeps it from the sweep but not from the zero-count reap, which would stop it
// whenever the table filled). The reference is taken and dropped on the player's thread.
class ChannelLink final : public SoundScriptChannel {
public:
    ChannelLink(zvm::GC* gc, SoundChannelObject* owner, SoundMixPlayer* player)
        : m_owner(owner), m_player(player), m_root(gc, &m_owner, sizeof m_owner) {
        m_owner->incrementRef();
    }
    void AddRef() override { ++m_refs; }
    void Release() override {
        if (--m_refs <= 0) delete this;
    }
    SoundMixPlayer* Player() override { return m_player; }
    void RequestGeneratedSamples() override {
        if (m_owner != nullptr) m_owner->PullSampleData();
    }
    // The channel has let go of the mixer: its reference goes too.
    void Detach() {
        SoundChannelObject* owner = m_owner;
        m_owner = nullptr;
        if (owner != nullptr) owner->decrementRef();
    }
    // The channel object is being destroyed (the collector's teardown): no reference to give back.
    void Forget() { m_owner = nullptr; }
    SoundChannelObject* owner() const { return m_owner; }

private:
    SoundChannelObject* m_owner;
    SoundMixPlayer* m_player;
    zvm::GCRoot m_root;
    int32_t m_refs = 0;
};

namespace {

constexpr double kFramesPerMs = 44.1;

SoundMixPlayer* MixPlayerOf(ZvmCore* core) {
    CorePlayer* player = PlayerCoreOf(core)->player();
    return player != nullptr ? player->GetPlayerSound() : nullptr;
}

CoreSoundMix* MixOf(ZvmCore* core) {
    CorePlayer* player = PlayerCoreOf(core)->player();
    return player != nullptr ? player->GetPlayerSound()->SoundMix() : nullptr;
}

// The player's completions, on its main thread without a lock.
void DeliverCompletion(void*, CSoundChannel* channel) {
    auto* link = dynamic_cast<ChannelLink*>(channel->ScriptChannel());
    if (link != nullptr && link->owner() != nullptr) link->owner()->OnSoundComplete();
}

SoundObject* SoundOf(ScriptObject* self) { return reinterpret_cast<SoundObject*>(self); }
SoundChannelObject* ChannelOf(ScriptObject* self) { return reinterpret_cast<SoundChannelObject*>(self); }

}  // namespace

// ---- SoundObject

SoundObject::~SoundObject() {
    // Only the collector's teardown destroys a loading sound: its stream holds a reference.
    if (m_stream != nullptr) m_stream->Forget();
    m_stream = nullptr;
    std::free(m_pcm);
}

bool SoundObject::AppendCompressed(const uint8_t* bytes, int32_t n) {
    // The mixer reads the data on the render thread: it moves and grows under the sound lock.
    CorePlayer* player = PlayerCoreOf(core())->player();
    CoreSoundMix* mix = player != nullptr ? player->GetPlayerSound()->SoundMix() : nullptr;
    std::optional<SoundLockHold> hold;
    if (mix != nullptr) hold.emplace(mix);
    if (m_pcm != nullptr || (m_descriptor.format != 0 && (m_descriptor.format & kSoundCodecMask) != kSoundCodecMP3)) {
        // Data of another kind (converted PCM, an embedded sound) gives way to the compressed data.
        if (mix != nullptr) mix->StopSound(&m_descriptor);
        std::free(m_pcm);
        m_pcm = nullptr;
        m_descriptor = CompressedSoundData{};
        ForgetExtraction();
    }
    bool tagFound = false;
    m_compressed.Append(&m_descriptor, bytes, n, &tagFound);
    return tagFound;
}

bool SoundObject::CompleteCompressed() { return m_compressed.Complete(&m_descriptor); }

int64_t SoundObject::ScannedFrames() { return m_compressed.ScannedFrames(m_descriptor.complete != 0); }

void SoundObject::AdoptPcm(int16_t* pcm, int32_t frames) {
    // A channel may be reading the old data on the render thread: swap under the sound lock.
    CorePlayer* player = PlayerCoreOf(core())->player();
    CoreSoundMix* mix = player != nullptr ? player->GetPlayerSound()->SoundMix() : nullptr;
    int16_t* old = m_pcm;
    {
        std::optional<SoundLockHold> hold;
        if (mix != nullptr) hold.emplace(mix);
        if (old != nullptr && mix != nullptr) mix->StopSound(&m_descriptor);
        m_pcm = pcm;
        m_descriptor.format = kPcmFormat;
        m_descriptor.sampleCount = frames;
        m_descriptor.data = reinterpret_cast<const uint8_t*>(pcm);
        m_descriptor.length = frames * 4;
        m_descriptor.complete = 1;
    }
    // The extraction's decoder read the old data.
    ForgetExtraction();
    std::free(old);
}

void SoundObject::AdoptEmbedded(const SCharacter& character, SecurityContext* movieContext) {
    const CompressedSoundData& block = character.sound;
    if (block.data == nullptr || block.length <= 0) return;
    auto* copy = static_cast<int16_t*>(std::malloc(static_cast<size_t>(block.length)));
    if (copy == nullptr) {
        PlayerTrace("Sound: no memory for an embedded sound's data");
        return;
    }
    std::memcpy(copy, block.data, static_cast<size_t>(block.length));
    m_pcm = copy;
    m_descriptor = block;
    m_descriptor.data = reinterpret_cast<const uint8_t*>(copy);
    // The copy is the sound's own: unloading the movie stops nothing here.
    m_descriptor.ownerData = nullptr;
    m_descriptor.complete = 1;
    bytesLoaded = static_cast<uint32_t>(block.length);
    bytesTotal = block.length;
    if (movieContext == nullptr) PlayerTrace("SecurityContext is NULL");
    m_contentContext = movieContext;
}

int32_t SoundObject::ContentAccessFor(SecurityContext* caller) const {
    // Without data there is nothing to keep from anybody.
    if (m_contentContext == nullptr || caller == m_contentContext) return SecurityContext::kAccessAllowed;
    return SecurityContext::CheckContentAccess(caller, m_contentContext);
}

bool SoundObject::UrlVisibleTo(SecurityContext* caller) const {
    if (caller == nullptr || m_contentContext == nullptr) return false;
    if (caller == m_contentContext ||
        SecurityContext::CheckContentAccess(caller, m_contentContext) == SecurityContext::kAccessAllowed)
        return true;
    return !m_urlInaccessible;
}

std::string SoundObject::RootUrl() const {
    std::string root;
    if (m_url.empty() || !GetHostRootUrl(m_url, &root)) return std::string();
    return root;
}

namespace {
constexpr int32_t kExtractFrames = 2048;
constexpr int32_t kExtractBytes = 8192;
constexpr int64_t kLongestExtraction = 2147483647;
// A count at a rate code's rate, shifted left by its entry, is a count at 44.1 kHz.
constexpr int32_t kRateShift[4] = {3, 2, 1, 0};
}  // namespace

bool SoundObject::SetUpExtraction(int64_t start) {
    if (m_extractDecoder == nullptr) {
        CorePlayer* player = PlayerCoreOf(core())->player();
        if (player == nullptr) return false;
        m_extractDecoder.reset(player->CreateSoundDecompressor(m_descriptor.format & kSoundCodecMask));
        if (m_extractDecoder == nullptr) return false;
    }
    m_extractBlock = m_descriptor;
    m_extractDecoder->Setup(&m_extractBlock, true, false);
    m_extractPosition = m_extractDecoder->Skip(start);
    return true;
}

int64_t SoundObject::Extract(ByteArrayData& target, double length, double start) {
    const uint32_t format = m_descriptor.format;
    if (m_descriptor.data == nullptr || generated() || !(length > 0) || !IsKnownSoundCodec(format)) return 0;
    int64_t from = m_extractPosition;
    if (start >= 0) from = start >= 2147483648.0 ? 0 : static_cast<int64_t>(start);
    const int64_t wanted =
        length >= static_cast<double>(kLongestExtraction) ? kLongestExtraction : static_cast<int64_t>(length);
    // A decoder reads the data where it was when set up: data that moved or grew since is read
    // again from its start.
    const bool moved = m_extractBlock.data != m_descriptor.data || m_extractBlock.length != m_descriptor.length ||
                       m_extractBlock.complete != m_descriptor.complete;
    if (m_extractDecoder == nullptr || moved || from != m_extractPosition) {
        if (!SetUpExtraction(from)) return 0;
    }
    const int32_t shift = kRateShift[(format & kSoundRateMask) >> kSoundRateShift];
    const int32_t frameBytes = SoundFrameBytes(format);
    const bool stereo = (format & kSoundStereo) != 0;
    const bool wide = (format & kSound16Bit) != 0;
    const int64_t frames = wanted >> shift;
    alignas(int16_t) uint8_t buffer[kExtractBytes];
    int64_t done = 0;
    while (done < frames) {
        const int n = m_extractDecoder->Decompress(
            buffer,
            static_cast<int>(std::min<int64_t>(std::min(kExtractFrames, kExtractBytes / frameBytes), frames - done)));
        if (n <= 0) break;
        m_extractPosition += n;
        done += n;
        for (int i = 0; i < n; ++i) {
            float left = 0;
            float right = 0;
            if (wide) {
                int16_t v[2] = {};
                std::memcpy(v, buffer + i * frameBytes, static_cast<size_t>(frameBytes));
                left = static_cast<float>(v[0]) / 32768.0f;
                right = stereo ? static_cast<float>(v[1]) / 32768.0f : left;
            } else {
                const uint8_t* b = buffer + i * frameBytes;
                left = static_cast<float>(b[0] * 256 - 32768) / 32768.0f;
                right = stereo ? static_cast<float>(b[1] * 256 - 32768) / 32768.0f : left;
            }
            for (int32_t r = 0; r < (1 << shift); ++r) {
                target.writeFloat(left);
                target.writeFloat(right);
            }
        }
    }
    return done << shift;
}

void SoundObject::BecomeGenerated(ZvmObject* bytes) {
    if (m_sampleDataBytes == nullptr) m_sampleDataBytes = bytes;
    m_buffering = true;
    m_descriptor.format = kGeneratedFormat;
    m_descriptor.data = nullptr;
    m_descriptor.length = kUnknownSampleCount;
    m_descriptor.sampleCount = kUnknownSampleCount;
    m_descriptor.complete = 1;
}

namespace {
constexpr int32_t kBufferCheckBytes = 2304;
constexpr int32_t kLoadFailedError = 2032;
constexpr int32_t kDefaultStallSeconds = 30;
constexpr int32_t kBodyRefusedError = 2049;
constexpr int32_t kHeadersRefusedError = 2170;
// The URL check's kind of a sound load.
constexpr int32_t kCheckSoundLoad = 3;
constexpr char kMhtmlScheme[] = "mhtml:";
}  // namespace

double SoundObject::LengthMs() {
    CompressedSoundData* d = &m_descriptor;
    if (d->format == 0) return 0;
    // Still arriving: the MP3 frames received so far (their count is at 44.1 kHz already).
    if (d->sampleCount == kUnknownSampleCount) {
        if (d->complete) return 0;
        return static_cast<double>(ScannedFrames()) / kFramesPerMs;
    }
    const int shift = 3 - static_cast<int>((d->format & kSoundRateMask) >> kSoundRateShift);
    return (static_cast<double>(d->sampleCount) * (1 << shift)) / kFramesPerMs;
}

void SoundObject::StartStream(const std::string& url, const LoaderRequestParts& request, bool checkPolicyFile,
                              double bufferTime) {
    PlayerZvmCore* host = PlayerCoreOf(core());
    CorePlayer* player = host->player();
    SecurityContext* caller = host->contentSecurityContext();
    m_url = url;
    m_requestUrl = url;
    m_urlInaccessible = false;
    m_bufferTime = bufferTime;
    m_bufferUntil = bufferTime;
    m_bytesUntilCheck = kBufferCheckBytes;
    m_descriptor.complete = 0;
    m_buffering = true;
    if (player != nullptr)
        m_contentContext = player->SecurityContexts().FindOrCreateContext(url, SecurityContextTable::kLookupVersion);
    const std::string address = request.post ? url : WithQuery(url, request.data);
    auto* fetch = new CocoaURLStreamProvider(address, kDefaultStallSeconds, zvmglue::kMaxContentBytes);
    if (request.post)
        fetch->SetPost(request.data, request.headerLines);
    else
        fetch->SetHeaderLines(request.headerLines);
    m_stream = new SoundStream(host->gc(), this, host, fetch);
    // A request that sends a body or headers needs the player's permission for its address; what
    // the address alone does not decide, the target's policy files do (the fetch waits for them).
    // Asked to, the policy files are read before any load so that they decide who may read the
    // sound's data; the load goes on whatever they say.
    int32_t permission = CorePlayer::kAccessAllowed;
    if ((request.hasBody || request.hasHeaders) && player != nullptr)
        permission = caller != nullptr ? player->DataAccessVerdict(caller, url.c_str(), kCheckSoundLoad)
                                       : CorePlayer::kAccessRefused;
    const bool policyForData =
        checkPolicyFile && caller != nullptr && player != nullptr &&
        player->DataAccessVerdict(caller, url.c_str(), kCheckSoundLoad) == CorePlayer::kAccessNeedsPolicy;
    PolicyFileManager* policyFiles = nullptr;
    if (permission == CorePlayer::kAccessNeedsPolicy || policyForData) {
        policyFiles = player->PolicyFiles();
        if (policyFiles == nullptr && permission == CorePlayer::kAccessNeedsPolicy)
            permission = CorePlayer::kAccessRefused;
    }
    const int32_t refusal = request.hasBody ? kBodyRefusedError : kHeadersRefusedError;
    if (permission == CorePlayer::kAccessRefused) {
        if (player != nullptr) player->TraceBlockedRequest(url.c_str(), caller != nullptr ? caller->GetURL() : "");
        m_stream->Refuse(refusal);
        policyFiles = nullptr;
    } else if (permission == CorePlayer::kAccessNeedsPolicy) {
        m_stream->SetRefusalIfDenied(refusal);
    }
    m_stream->Start(policyFiles != nullptr);
    if (policyFiles != nullptr) {
        const uint64_t serial = m_stream->serial();
        AskTargetPolicyFiles(policyFiles, caller, address, request,
                             [serial](bool allowed) { SoundStream::StartAfterPolicy(serial, allowed); });
    }
}

void SoundObject::ReleaseStream() {
    SoundStream* stream = m_stream;
    m_stream = nullptr;
    if (stream != nullptr) stream->Release();
}

bool SoundObject::CloseStream() {
    if (m_stream == nullptr) return false;
    ReleaseStream();
    return true;
}

void SoundObject::DispatchPlainEvent(const char* type) {
    PlayerZvmCore* host = PlayerCoreOf(core());
    Atom args[3] = {host->internConstantString(type)->toAtom(), kFalseAtom, kFalseAtom};
    DispatchScriptEvent(host, this, zvmglue::kEventClassId, 3, args);
}

void SoundObject::OnStreamOpen() { DispatchPlainEvent("open"); }

void SoundObject::OnStreamTotal(int64_t total) {
    bytesTotal = static_cast<int32_t>(std::clamp<int64_t>(total, 0, INT32_MAX));
    DispatchProgressEvent(core()->internConstantString("progress"), false, false, bytesLoaded, bytesTotal);
}

void SoundObject::OnStreamData(const uint8_t* bytes, size_t n) {
    bool tag = false;
    for (size_t at = 0; at < n;) {
        const auto piece = static_cast<int32_t>(std::min<size_t>(n - at, INT32_MAX));
        tag = AppendCompressed(bytes + at, piece) || tag;
        at += static_cast<size_t>(piece);
    }
    // Buffering ends once what arrived plays for the buffer time; it is checked every few bytes.
    m_bytesUntilCheck -= static_cast<int32_t>(std::min<size_t>(n, INT32_MAX));
    if (m_buffering && m_bytesUntilCheck <= 0 && LengthMs() >= m_bufferUntil) m_buffering = false;
    if (!m_buffering) {
        m_bytesUntilCheck = kBufferCheckBytes;
        m_bufferUntil = LengthMs() + m_bufferTime;
    }
    if (tag) DispatchPlainEvent("id3");
    if (m_stream == nullptr) return;
    bytesLoaded += static_cast<uint32_t>(std::min<size_t>(n, UINT32_MAX));
    DispatchProgressEvent(core()->internConstantString("progress"), false, false, bytesLoaded, bytesTotal);
}

void SoundObject::OnStreamComplete() {
    ReleaseStream();
    const bool tag = CompleteCompressed();
    // Nothing more will arrive to wait for.
    m_buffering = false;
    if (tag) DispatchPlainEvent("id3");
    DispatchPlainEvent("complete");
}

void SoundObject::OnStreamFailed(const std::string& reason) {
    ReleaseStream();
    PlayerZvmCore* host = PlayerCoreOf(core());
    CorePlayer* player = host->player();
    if (player != nullptr && player->IsShuttingDown()) return;
    String* text =
        reason.empty() ? core()->newStringUTF8(m_url.c_str()) : host->TellFailedLoad(kLoadFailedError, m_url, reason);
    Atom args[5] = {host->internConstantString("ioError")->toAtom(), kFalseAtom, kFalseAtom, text->toAtom(),
                    core()->intToAtom(kLoadFailedError)};
    DispatchScriptEvent(host, this, zvmglue::kIOErrorEventClassId, 5, args);
}

void SoundObject::OnStreamRefused(int32_t errorId) {
    ReleaseStream();
    PlayerZvmCore* host = PlayerCoreOf(core());
    // The text names who asked and what for.
    SecurityContext* caller = m_creatorContext != nullptr ? m_creatorContext : host->contentSecurityContext();
    String* message = core()->getErrorMessage(errorId);
    String* text =
        core()->concatStrings(message != nullptr ? message : core()->emptyString(), core()->newStringUTF8(": "));
    text = core()->concatStrings(text, core()->newStringUTF8(caller != nullptr ? caller->GetURL() : ""));
    text = core()->concatStrings(text, core()->newStringUTF8(" cannot load "));
    text = core()->concatStrings(text, core()->newStringUTF8(m_requestUrl.c_str()));
    Atom args[5] = {host->internConstantString("securityError")->toAtom(), kFalseAtom, kFalseAtom, text->toAtom(),
                    core()->intToAtom(errorId)};
    DispatchScriptEvent(host, this, zvmglue::kSecurityErrorEventClassId, 5, args);
}

void SoundObject::OnStreamFinalUrl(const std::string& finalUrl) {
    std::string url = finalUrl;
    const size_t query = m_requestUrl.find('?');
    if (query != std::string::npos) url = url.substr(0, url.find('?')) + m_requestUrl.substr(query);
    if (url.compare(0, sizeof kMhtmlScheme - 1, kMhtmlScheme) == 0) url = url.substr(0, url.find('!'));
    m_url = url;
    PlayerZvmCore* host = PlayerCoreOf(core());
    CorePlayer* player = host->player();
    SecurityContext* requestor = m_creatorContext != nullptr ? m_creatorContext : host->contentSecurityContext();
    if (player == nullptr) return;
    m_contentContext = player->SecurityContexts().FindOrCreateContext(finalUrl, SecurityContextTable::kLookupVersion);
    m_urlInaccessible =
        requestor == nullptr || (!CorePlayer::SameDomain(requestor->GetURL(), finalUrl.c_str(), true) &&
                                 player->CheckRequestNow(requestor, finalUrl.c_str()) != CorePlayer::kCheckNowAllowed);
}

// ---- SoundChannelObject

SoundChannelObject::~SoundChannelObject() {
    if (m_link != nullptr) m_link->Forget();
    ReleaseChannel();
}

bool SoundChannelObject::Start(SoundObject* sound, bool streaming, int32_t loops, int32_t startMs) {
    SoundMixPlayer* player = MixPlayerOf(core());
    CoreSoundMix* mix = MixOf(core());
    // The channel plays in the name of the sound's data; a generated sound's is its player's code.
    SecurityContext* context =
        sound->contentContext() != nullptr ? sound->contentContext() : host()->contentSecurityContext();
    if (player == nullptr || mix == nullptr || context == nullptr) return false;
    m_sound = sound;
    m_channel = new CSoundChannel(player, context);
    m_channel->AddRef();
    m_channel->block = sound->descriptor();
    m_channel->loops = loops;
    m_channel->inPoint = static_cast<int32_t>(startMs * kFramesPerMs);
    m_channel->completionWanted = true;
    // Before the first frame of a loading sound nothing tells its format: the mixer starts the
    // channel once the data does.
    m_channel->deferStart = streaming && sound->descriptor()->format == 0;
    m_channel->SetTransform(m_transform);
    if (sound->generated()) {
        m_source = static_cast<GeneratedSoundDecomp*>(
            CreateCoreSoundDecompressor(kSoundCodecGenerated, PlayerCoreOf(core())->player()));
        m_channel->decompressor = m_source;
    }
    if (CorePlayer* owner = PlayerCoreOf(core())->player())
        owner->GetPlayerSound()->SetCompletionHandler(&DeliverCompletion, nullptr);
    m_link = new ChannelLink(PlayerCoreOf(core())->gc(), this, player);
    m_link->AddRef();
    m_channel->SetScriptChannel(m_link);
    CorePlayer* corePlayer = PlayerCoreOf(core())->player();
    if (mix->AddSound(m_channel, corePlayer != nullptr ? corePlayer->GetCurrentDwzVersion() : 0)) return true;
    ReleaseChannel();
    return false;
}

void SoundChannelObject::ReleaseChannel() {
    if (m_channel != nullptr) {
        if (m_source != nullptr) m_source->MarkEnded();
        m_channel->Stop();
        m_channel->SetScriptChannel(nullptr);
        m_channel->Release();
    }
    if (m_link != nullptr) {
        m_link->Detach();
        m_link->Release();
    }
    m_link = nullptr;
    m_channel = nullptr;
    m_source = nullptr;
    m_sound = nullptr;
}

void SoundChannelObject::Stop() {
    if (m_channel == nullptr) {
        ReleaseChannel();
        return;
    }
    m_lastPosition = Position();
    // The render thread takes the sound lock around each mix: it never sees a half-removed channel.
    SoundLockHold hold(MixOf(core()));
    ReleaseChannel();
}

void SoundChannelObject::OnSoundComplete() {
    if (m_channel == nullptr) return;
    m_lastPosition = Position();
    ReleaseChannel();
    PlayerZvmCore* engine = PlayerCoreOf(core());
    Atom args[3] = {engine->internConstantString("soundComplete")->toAtom(), kFalseAtom, kFalseAtom};
    PlayerZvmCore::Guarded(
        engine, [&] { DispatchScriptEvent(engine, this, zvmglue::kEventClassId, 3, args); },
        [&](Exception* exception) { engine->ReportUncaughtError(exception, engine->toplevel()); });
}

// The mix updates the channel's counts, peaks and transform under the sound lock; the readers here
// take it too.
double SoundChannelObject::Position() {
    if (m_channel == nullptr) return m_lastPosition;
    SoundLockHold hold(MixOf(core()));
    m_lastPosition = (m_channel->inPoint + m_channel->framesPlayed) / kFramesPerMs;
    return m_lastPosition;
}

double SoundChannelObject::Peak(bool left) {
    if (m_channel == nullptr) return 0;
    SoundLockHold hold(MixOf(core()));
    if (!m_channel->meterPeaks) {
        m_channel->meterPeaks = true;
        return 0;
    }
    return (left ? m_channel->leftPeak : m_channel->rightPeak) / 65536.0;
}

const SoundXform& SoundChannelObject::transform() {
    if (m_channel == nullptr) return m_transform;
    SoundLockHold hold(MixOf(core()));
    if (m_channel->transform) m_transform = *m_channel->transform;
    return m_transform;
}

void SoundChannelObject::SetTransform(const SoundXform& transform) {
    m_transform = transform;
    if (m_channel == nullptr) return;
    SoundLockHold hold(MixOf(core()));
    m_channel->SetTransform(transform);
}

void SoundChannelObject::PullSampleData() {
    if (m_channel == nullptr || m_sound == nullptr || !m_sound->generated() || m_source == nullptr || m_source->ended())
        return;
    PlayerZvmCore* engine = PlayerCoreOf(core());
    CoreSoundMix* mix = MixOf(core());
    const int32_t deviceFrames = mix != nullptr ? CoreSoundMix::kDeviceBuffers * mix->BufferFrames() : 0;
    PlayerZvmCore::Guarded(
        engine,
        [&] {
            while (m_source != nullptr && m_source->Available() < m_source->capacity() - m_source->largestChunk()) {
                SoundObject* sound = m_sound.get();
                auto* bytes = reinterpret_cast<ByteArrayObject*>(sound->sampleDataBytes());
                if (bytes == nullptr) return;
                bytes->set_position(0);
                const double askedAt = engine->player() != nullptr ? engine->player()->GetTime() : 0;
                Atom args[5] = {engine->internConstantString("sampleData")->toAtom(), kFalseAtom, kFalseAtom,
                                engine->doubleToAtom(static_cast<double>(m_source->Position())), bytes->toAtom()};
                DispatchScriptEvent(engine, sound, zvmglue::kSampleDataEventClassId, 5, args);
                // A listener may have stopped the channel.
                if (m_sound == nullptr || m_source == nullptr) return;
                const uint32_t n = bytes->get_position();
                if (n % 8 != 0 || bytes->get_length() > static_cast<uint32_t>(kMaxSampleDataBytes) ||
                    n > bytes->get_length()) {
                    m_source->MarkEnded();
                    engine->toplevel()->throwRangeError(kBadSampleDataError);
                }
                if (n > 0) {
                    m_source->Append(bytes->data().bytes(), static_cast<int32_t>(n / 8), bytes->data().littleEndian(),
                                     deviceFrames);
                    sound->setBuffering(false);
                    // The player's next idle step comes before these frames are played out.
                    if (CorePlayer* player = engine->player())
                        player->RequestIdleBy(askedAt + (n / 8) * kMillisecondsPerFrame);
                }
                if (n < static_cast<uint32_t>(kShortChunkBytes)) {
                    m_source->MarkEnded();
                    return;
                }
            }
        },
        // The channel's own error: its movie's uncaught-error listeners hear it.
        [&](Exception* exception) { engine->ReportUncaughtErrorForObject(exception, this); });
}

// ---- Class objects

SoundClass::SoundClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) { createPrototypeObject(); }
ClassClosure* SoundClass::create(VTable* cvtable) { return createNative<SoundClass>(cvtable); }
ZvmObject* SoundClass::createInstanceProc(ClassClosure* cls) { return newNativeInstance<SoundObject>(cls); }

SoundChannelClass::SoundChannelClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) {
    createPrototypeObject();
}
ClassClosure* SoundChannelClass::create(VTable* cvtable) { return createNative<SoundChannelClass>(cvtable); }
ZvmObject* SoundChannelClass::createInstanceProc(ClassClosure* cls) {
    return newNativeInstance<SoundChannelObject>(cls);
}

// ---- Natives

namespace zvmglue {

namespace {
constexpr int32_t kNoStreamError = 2029;
constexpr int32_t kDigestRefusedError = 2042;
constexpr int32_t kContentTypeRefusedError = 3769;
constexpr int32_t kHeaderRefusedError = 2096;

// A class bound to an embedded sound of a loaded movie plays that sound.
void LoadEmbeddedSound(PlayerZvmCore* host, SoundObject* sound) {
    const SCharacter* character = nullptr;
    for (const Traits* t = sound->traits(); t != nullptr && character == nullptr; t = t->base())
        character = host->FindSymbolDefinition(t);
    if (character == nullptr || character->type != SCharacter::kSound) return;
    CorePlayer* player = host->player();
    SecurityContext* movieContext =
        player != nullptr && character->player != nullptr ? player->MovieSecurityContext(character->player) : nullptr;
    sound->AdoptEmbedded(*character, movieContext);
}

// The address completed against the calling movie's (one the base cannot complete stays).
String* ResolvedAgainst(ZvmCore* core, String* url, SecurityContext* caller) {
    if (caller == nullptr || caller->GetURL()[0] == 0) return url;
    StringUtf8Buffer text(url);
    const std::string resolved = CorePlayer::MovieLoadURL(text.c_str(), caller->GetURL());
    if (resolved.empty() || resolved == text.c_str()) return url;
    return core->newStringUTF8(resolved.c_str(), static_cast<int32_t>(resolved.size()));
}

// Raises the SecurityError of the access verdict when the caller may not read the sound's data.
void CheckDataAccess(PlayerZvmCore* host, SoundObject* sound, const char* label) {
    SecurityContext* caller = host->contentSecurityContext();
    const int32_t verdict = sound->ContentAccessFor(caller);
    if (verdict == SecurityContext::kAccessAllowed) return;
    ZvmCore* core = host;
    String* where;
    {
        const std::string root = sound->RootUrl();
        where = core->newStringUTF8(root.c_str(), static_cast<int32_t>(root.size()));
    }
    host->toplevel()->throwErrorOfClass(Toplevel::kSecurityErrorClassIndex, RequestRefusalError(verdict),
                                        core->newStringUTF8(label),
                                        core->newStringUTF8(caller != nullptr ? caller->GetURL() : ""), where);
}

}  // namespace

void Sound_load(ZvmCore* core, ScriptObject* self, bool hasRequest, String* url, String* digest, bool checkPolicyFile,
                double bufferTime, ScriptObject* partsObject) {
    SoundObject* sound = SoundOf(self);
    PlayerZvmCore* host = PlayerCoreOf(core);
    PlayerToplevel* top = host->toplevel();
    if (sound->hasData() || sound->sampleDataBytes() != nullptr || sound->streaming())
        top->throwIllegalOperationError(2037);
    SecurityContext* caller = host->contentSecurityContext();
    sound->NoteCreator(caller);
    if (!hasRequest) {
        LoadEmbeddedSound(host, sound);
        return;
    }
    if (digest != nullptr) top->throwIOError(kDigestRefusedError);
    if (url == nullptr) url = core->internConstantString("");
    url = ResolvedAgainst(core, url, caller);
    // The checks finish before anything with a destructor is made.
    int32_t verdict = CorePlayer::kURLAllowed;
    if (caller != nullptr && host->player() != nullptr) {
        StringUtf8Buffer text(url);
        verdict = host->player()->CheckRequestURL(text.c_str(), caller, kCheckSoundLoad);
    }
    if (verdict != CorePlayer::kURLAllowed)
        top->throwErrorOfClass(Toplevel::kSecurityErrorClassIndex, RequestRefusalError(verdict),
                               core->newStringUTF8("Sound.load"), url);
    ArrayObject* parts = partsObject != nullptr ? reinterpret_cast<ZvmObject*>(partsObject)->asArrayObject() : nullptr;
    if (RequestContentTypeRefused(parts))
        top->throwErrorOfClass(Toplevel::kSecurityErrorClassIndex, kContentTypeRefusedError);
    const RequestHeaderPolicy* headerPolicy = HeaderPolicyOf(caller);
    if (String* refused = RefusedRequestHeader(core, parts, headerPolicy))
        top->throwArgumentError(kHeaderRefusedError, refused);
    LoaderRequestParts request;
    ReadRequestParts(parts, &request, headerPolicy);
    StringUtf8Buffer text(url);
    sound->StartStream(text.c_str(), request, checkPolicyFile, std::isfinite(bufferTime) ? bufferTime : 1000.0);
}

String* Sound_url(ZvmCore* core, ScriptObject* self) {
    SoundObject* sound = SoundOf(self);
    if (sound->url().empty()) return nullptr;
    if (sound->UrlVisibleTo(PlayerCoreOf(core)->contentSecurityContext()))
        return core->newStringUTF8(sound->url().c_str(), static_cast<int32_t>(sound->url().size()));
    const std::string root = sound->RootUrl();
    return core->newStringUTF8(root.c_str(), static_cast<int32_t>(root.size()));
}

bool Sound_isURLInaccessible(ZvmCore* core, ScriptObject* self) {
    return !SoundOf(self)->UrlVisibleTo(PlayerCoreOf(core)->contentSecurityContext());
}

bool Sound_needsSampleBytes(ZvmCore*, ScriptObject* self) {
    SoundObject* sound = SoundOf(self);
    return sound->descriptor()->data == nullptr && sound->sampleDataBytes() == nullptr;
}

bool Sound_play(ZvmCore* core, ScriptObject* self, ScriptObject* channel, double startTime, int32_t loops,
                ScriptObject* sndTransform, ScriptObject* bytes) {
    SoundObject* sound = SoundOf(self);
    // A sound still loading plays as its data arrives.
    if (sound->descriptor()->data == nullptr && !sound->generated() && !sound->streaming()) {
        if (bytes == nullptr) PlayerCoreOf(core)->toplevel()->throwArgumentErrorId(2068);
        sound->BecomeGenerated(reinterpret_cast<ZvmObject*>(bytes));
    }
    if (sound->generated()) loops = 0;
    SoundChannelObject* target = ChannelOf(channel);
    if (sndTransform != nullptr) {
        SoundXform record;
        ToSoundTransformRecord(reinterpret_cast<SoundTransformObject*>(sndTransform), &record);
        target->SetTransform(record);
    }
    const double start = std::isfinite(startTime) ? std::clamp(startTime, 0.0, 2.0e7) : 0.0;
    return target->Start(sound, sound->streaming(), loops, static_cast<int32_t>(start));
}

void Sound_close(ZvmCore* core, ScriptObject* self) {
    if (!SoundOf(self)->CloseStream()) PlayerCoreOf(core)->toplevel()->throwIOError(kNoStreamError);
}

double Sound_length(ZvmCore*, ScriptObject* self) { return SoundOf(self)->LengthMs(); }

namespace {
// Once content of version 21 or later converted PCM, the size limit is lower for the process.
std::atomic<bool> g_lowPcmLimit{false};
constexpr int64_t kPcmLimitBytes = 536870911;
constexpr int64_t kLowPcmLimitBytes = 317520000;
}  // namespace

void Sound_loadPCMFromByteArray(ZvmCore* core, ScriptObject* self, ScriptObject* bytes, uint32_t samples,
                                String* format, bool stereo, double sampleRate) {
    PlayerToplevel* top = PlayerCoreOf(core)->toplevel();
    if (bytes == nullptr) top->throwTypeErrorNamed(2007, "byteArray");
    if (format == nullptr) top->throwTypeErrorNamed(2007, "format");
    const bool isFloat = format->equalsLatin1("float");
    if (!isFloat && !format->equalsLatin1("short")) top->throwArgumentErrorId(2005);
    if (!(sampleRate > 1 && sampleRate <= 96000)) top->throwArgumentErrorId(2084);
    const auto rate = static_cast<int32_t>(sampleRate);
    CorePlayer* player = PlayerCoreOf(core)->player();
    const int32_t version = player != nullptr ? player->GetCurrentDwzVersion() : 0;
    if (version >= 21) g_lowPcmLimit = true;
    const int64_t frames = PcmOutputFrames(samples, rate);
    if (frames * 4 > (g_lowPcmLimit ? kLowPcmLimitBytes : kPcmLimitBytes)) {
        if (version >= 21) top->throwArgumentErrorId(3767);
        return;
    }
    ByteArrayData& data = reinterpret_cast<ByteArrayObject*>(bytes)->data();
    const int64_t channels = stereo ? 2 : 1;
    const int64_t available = data.position() < data.length() ? data.length() - data.position() : 0;
    if (samples == 0 || available < channels * samples * 2) top->throwArgumentErrorId(2084);
    // A float array shorter than its four bytes a sample is refused before anything is read.
    if (isFloat && available < channels * samples * 4) top->throwEOFError(2030);
    SoundObject* sound = SoundOf(self);
    sound->bytesLoaded = static_cast<uint32_t>(channels * samples * 2);
    sound->bytesTotal = static_cast<int32_t>(sound->bytesLoaded);
    auto* pcm = static_cast<int16_t*>(std::malloc(static_cast<size_t>(std::max<int64_t>(frames, 1)) * 4));
    if (pcm == nullptr) top->throwArgumentErrorId(1000);
    PcmInput input;
    input.bytes = data.bytes() + data.position();
    input.frames = samples;
    input.isFloat = isFloat;
    input.littleEndian = data.littleEndian();
    input.stereo = stereo;
    input.rate = rate;
    ConvertPcmTo44k(input, pcm, frames);
    data.setPosition(data.position() + static_cast<uint32_t>(channels * samples * (isFloat ? 4 : 2)));
    sound->AdoptPcm(pcm, static_cast<int32_t>(frames));
    // The caller's own bytes: its code may read them back.
    sound->SetContentContext(PlayerCoreOf(core)->contentSecurityContext());
}

namespace {
constexpr int32_t kShareableByteArrayError = 3735;
}  // namespace

void Sound_beginCompressed(ZvmCore* core, ScriptObject* self, ScriptObject* bytes, uint32_t bytesLength) {
    PlayerToplevel* top = PlayerCoreOf(core)->toplevel();
    if (bytes == nullptr) top->throwTypeErrorNamed(2007, "byteArray");
    auto* array = reinterpret_cast<ByteArrayObject*>(bytes);
    if (array->get_shareable()) top->throwArgumentErrorId(kShareableByteArrayError);
    ByteArrayData& data = array->data();
    const uint32_t available = data.position() < data.length() ? data.length() - data.position() : 0;
    if (bytesLength == 0 || available < bytesLength) top->throwArgumentErrorId(2084);
    data.setNonShareableUse(true);
    SoundObject* sound = SoundOf(self);
    sound->bytesLoaded = bytesLength;
    sound->bytesTotal = static_cast<int32_t>(std::min<uint32_t>(bytesLength, INT32_MAX));
    sound->SetContentContext(PlayerCoreOf(core)->contentSecurityContext());
}

bool Sound_appendCompressed(ZvmCore*, ScriptObject* self, ScriptObject* bytes, uint32_t n) {
    ByteArrayData& data = reinterpret_cast<ByteArrayObject*>(bytes)->data();
    const uint32_t available = data.position() < data.length() ? data.length() - data.position() : 0;
    n = std::min(n, available);
    const bool tag = SoundOf(self)->AppendCompressed(data.bytes() + data.position(), static_cast<int32_t>(n));
    data.setPosition(data.position() + n);
    return tag;
}

bool Sound_completeCompressed(ZvmCore*, ScriptObject* self) { return SoundOf(self)->CompleteCompressed(); }

void Sound_endCompressed(ZvmCore*, ScriptObject*, ScriptObject* bytes) {
    reinterpret_cast<ByteArrayObject*>(bytes)->data().setNonShareableUse(false);
}

ScriptObject* Sound_id3Fields(ZvmCore* core, ScriptObject* self) {
    SoundObject* sound = SoundOf(self);
    CheckDataAccess(PlayerCoreOf(core), sound, "Sound.id3");
    std::vector<std::pair<std::string, std::string>> fields;
    const uint32_t codec = sound->descriptor()->format & kSoundCodecMask;
    if (codec == kSoundCodecMP3 || codec == kSoundCodecAAC)
        fields = sound->compressed().Id3Fields(sound->descriptor()->complete != 0);
    // Each text goes into the array as it is made: the array keeps it alive for the collector.
    ClassClosure* arrays = PlayerCoreOf(core)->toplevel()->getBuiltinClass(Toplevel::kArrayClassIndex);
    ArrayObject* result = ArrayClass::newArray(arrays, static_cast<uint32_t>(2 * fields.size()));
    uint32_t at = 0;
    for (const auto& [name, value] : fields) {
        result->set(at++, core->newStringUTF8(name.data(), static_cast<int32_t>(name.size()))->toAtom());
        result->set(at++, core->newStringUTF8(value.data(), static_cast<int32_t>(value.size()))->toAtom());
    }
    return reinterpret_cast<ScriptObject*>(result);
}

double Sound_extract(ZvmCore* core, ScriptObject* self, ScriptObject* target, double length, double startPosition) {
    CheckDataAccess(PlayerCoreOf(core), SoundOf(self), "SoundObject.extract");
    if (target == nullptr) return 0;
    return static_cast<double>(
        SoundOf(self)->Extract(reinterpret_cast<ByteArrayObject*>(target)->data(), length, startPosition));
}

bool Sound_isBuffering(ZvmCore*, ScriptObject* self) { return SoundOf(self)->buffering(); }
uint32_t Sound_bytesLoaded(ZvmCore*, ScriptObject* self) { return SoundOf(self)->bytesLoaded; }
int32_t Sound_bytesTotal(ZvmCore*, ScriptObject* self) { return SoundOf(self)->bytesTotal; }

double SoundChannel_position(ZvmCore*, ScriptObject* self) { return ChannelOf(self)->Position(); }
double SoundChannel_leftPeak(ZvmCore*, ScriptObject* self) { return ChannelOf(self)->Peak(true); }
double SoundChannel_rightPeak(ZvmCore*, ScriptObject* self) { return ChannelOf(self)->Peak(false); }
void SoundChannel_stop(ZvmCore*, ScriptObject* self) { ChannelOf(self)->Stop(); }

void SoundChannel_getTransform(ZvmCore*, ScriptObject* self, ScriptObject* transform) {
    if (transform != nullptr)
        FromSoundTransformRecord(reinterpret_cast<SoundTransformObject*>(transform), ChannelOf(self)->transform());
}

void SoundChannel_setTransform(ZvmCore* core, ScriptObject* self, ScriptObject* transform) {
    if (transform == nullptr) PlayerCoreOf(core)->toplevel()->throwTypeErrorNamed(2007, "soundChannel");
    SoundXform record;
    ToSoundTransformRecord(reinterpret_cast<SoundTransformObject*>(transform), &record);
    ChannelOf(self)->SetTransform(record);
}

}  // namespace zvmglue
