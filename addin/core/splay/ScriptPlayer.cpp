#include "core/splay/ScriptPlayer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <strings.h>
#include <zlib.h>

#include "core/CorePlayer/CorePlayer.h"
#include "core/PlayerHost/AsyncTarget.h"
#include "core/sobject/SBitmap.h"
#include "core/sobject/SObject.h"
#include "core/splay/MovieDisplayHooks.h"
#include "core/splay/MovieRegistry.h"
#include "core/splay/MovieScriptHost.h"
#include "core/splay/SParser.h"
#include "core/splay/ShareableBuffer.h"
#include "core/splay/TimelineSound.h"
#include "platform/PlayerTrace.h"

namespace {

constexpr int32_t kSniffLength = 8;

bool Starts(const uint8_t* bytes, int32_t length, const char* prefix, int32_t n) {
    return length >= n && std::memcmp(bytes, prefix, static_cast<size_t>(n)) == 0;
}

uint32_t ReadU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// The whole file with its body inflated behind the first 8 bytes, or null when the stream does
// not give exactly declared bytes. The buffer grows with the output, so a declared length the
// stream does not back costs nothing.
uint8_t* Inflate(const uint8_t* file, int32_t fileLength, int32_t declared) {
    constexpr int32_t kFirstChunk = 64 * 1024;
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return nullptr;
    int32_t capacity = declared < kFirstChunk ? declared : kFirstChunk;
    uint8_t* out = new uint8_t[static_cast<size_t>(capacity)];
    std::memcpy(out, file, kDwzHeaderBodyOffset);
    z.next_in = const_cast<uint8_t*>(file + kDwzHeaderBodyOffset);
    z.avail_in = static_cast<uInt>(fileLength - kDwzHeaderBodyOffset);
    int32_t produced = kDwzHeaderBodyOffset;
    int rc = Z_OK;
    while (rc == Z_OK && produced < declared) {
        if (produced == capacity) {
            int32_t grown = capacity > declared / 2 ? declared : capacity * 2;
            uint8_t* more = new uint8_t[static_cast<size_t>(grown)];
            std::memcpy(more, out, static_cast<size_t>(produced));
            delete[] out;
            out = more;
            capacity = grown;
        }
        z.next_out = out + produced;
        z.avail_out = static_cast<uInt>(capacity - produced);
        rc = inflate(&z, Z_NO_FLUSH);
        produced = capacity - static_cast<int32_t>(z.avail_out);
    }
    inflateEnd(&z);
    if ((rc != Z_OK && rc != Z_STREAM_END) || produced != declared) {
        delete[] out;
        return nullptr;
    }
    return out;
}

}  // namespace

void ScriptPlayerHandle::Release() {
    if (--refCount <= 0) delete this;
}

ScriptPlayer::ScriptPlayer(CorePlayer* player) : ScriptThread(player) {
    InstallMovieDisplayHooks();
    SetScriptPlayer(this);
    MovieRegistry::Add(this, player);
}

ScriptPlayer::~ScriptPlayer() {
    if (m_corePlayer != nullptr && CorePlayer::IsLive(m_corePlayer)) m_corePlayer->MovieGoing(this);
    MovieRegistry::Remove(this);
    // Its connections' streams and sockets end with it: nothing of them reaches script objects
    // of a movie that is gone.
    AsyncTargetList::Instance().CloseMovieTransfers(this, true);
    // A hidden level's content may be playing from the movie's player: it stops first.
    m_hiddenContent.reset();
    // The movie's sounds play from its data and its dictionary: they end first.
    EndSounds();
    StopSoundsOfMovie(m_corePlayer, ScriptData());
    delete[] m_url;
    if (m_handle != nullptr) {
        m_handle->player = nullptr;
        m_handle->Release();
    }
    FreeDictionary();
    FreePending();
    if (m_script != nullptr) {
        // Code of this movie may be running now (it unloaded its own movie): its bytes go after.
        if (m_corePlayer != nullptr && CorePlayer::IsLive(m_corePlayer) && m_corePlayer->LegacyScriptRunning())
            m_corePlayer->retiredMovieData.push_back(m_script);
        else
            m_script->Release();
    }
}

int32_t ScriptPlayer::SniffContent(const uint8_t* b, int32_t n) {
    if (n >= 3 && (std::memcmp(b, kDwzSignaturePlain, 3) == 0 || std::memcmp(b, kDwzSignatureZlib, 3) == 0))
        return kContentMovie;
    if (Starts(b, n, "\x89PNG\r\n\x1a\n", 8)) return kContentPng;
    if (Starts(b, n, "GIF8", 4)) return kContentGif;
    if (Starts(b, n, "II\xBC", 3)) return kContentJpegXr;
    if (Starts(b, n, "QRX", 3)) return kContentTexture;
    if (Starts(b, n, "ID3", 3)) return kContentMp3Id3;
    if (n >= 2 && b[0] == 0xFF && b[1] == 0xD8) return kContentJpeg;
    if (n >= 2 && b[0] == 0xFF && (b[1] & 0xE0) == 0xE0) return kContentMp3Frame;
    return kContentUnknown;
}

bool ScriptPlayer::PushData(const uint8_t* bytes, int32_t length, int32_t /*flag*/) {
    if (length <= 0) return true;
    if (length > INT32_MAX - m_pendingLength) return false;
    int32_t need = m_pendingLength + length;
    if (need > m_pendingCapacity) {
        int32_t grown = m_pendingCapacity > need / 2 ? m_pendingCapacity * 2 : need;
        if (grown < need) grown = need;
        void* more = std::realloc(m_pending, static_cast<size_t>(grown));
        if (more == nullptr) return false;
        m_pending = static_cast<uint8_t*>(more);
        m_pendingCapacity = grown;
    }
    std::memcpy(m_pending + m_pendingLength, bytes, static_cast<size_t>(length));
    m_pendingLength = need;
    m_bytesLoaded = need;
    if (m_contentType == kContentUnknown && m_pendingLength >= kSniffLength)
        m_contentType = SniffContent(m_pending, m_pendingLength);
    return true;
}

void ScriptPlayer::FreePending() {
    std::free(m_pending);
    m_pending = nullptr;
    m_pendingLength = 0;
    m_pendingCapacity = 0;
}

void ScriptPlayer::FinishData() {
    if (m_contentType == kContentUnknown) m_contentType = SniffContent(m_pending, m_pendingLength);
    if (m_contentType == kContentMovie && !m_headerRead && !ReadMovie()) m_loadStatus = kLoadFailed;
    FreePending();
    UpdateLoadState();
}

bool ScriptPlayer::ReadMovie() {
    if (m_pendingLength < kDwzHeaderBodyOffset) return false;
    int32_t declared = static_cast<int32_t>(ReadU32(m_pending + kDwzLengthOffset) & 0x7FFFFFFFu);
    if (declared < kDwzMinHeaderLength) return false;
    bool compressed = std::memcmp(m_pending, kDwzSignatureZlib, 3) == 0;
    // The declared length bounds the inflated body: one beyond what a load may hold is refused
    // before anything is inflated.
    if (compressed && declared > CorePlayer::kMaxMovieLoadBytes) {
        PlayerTrace("Warning: compressed movie declares %d bytes, more than the %lld a movie may hold\n", declared,
                    static_cast<long long>(CorePlayer::kMaxMovieLoadBytes));
        return false;
    }
    ShareableBuffer* script = nullptr;
    if (compressed) {
        uint8_t* out = Inflate(m_pending, m_pendingLength, declared);
        if (out == nullptr) return false;
        script = ShareableBuffer::Adopt(out, declared);
    } else {
        script = ShareableBuffer::Copy(m_pending, m_pendingLength < declared ? m_pendingLength : declared);
    }
    SParser p;
    p.Attach(script->Data(), kDwzHeaderBodyOffset, script->Length() - kDwzHeaderBodyOffset);
    p.GetRect(&m_frameRect);
    uint16_t rate = p.GetWord();
    m_frameCount = p.GetWord();
    if (p.Failed()) {
        script->Release();
        return false;
    }
    m_script = script;
    m_version = script->Data()[kDwzVersionOffset];
    m_dwzVersion = m_version;
    m_fileLength = declared;
    m_frameRate = rate / 256.0;
    m_frameIntervalMs = m_frameRate > 0 ? 1000.0 / m_frameRate : 0;
    m_numFrames = m_frameCount;
    m_headerRead = true;
    AttachTagList(p.Pos(), declared - p.Pos());
    m_scanPos = p.Pos();
    return true;
}

namespace {
int32_t ShareOfSize(int64_t length, int64_t cap) {
    return static_cast<int32_t>(std::min(cap, ScriptPlayer::kDisplayObjectsFloor +
                                                  ScriptPlayer::kDisplayObjectsPerByte * std::max<int64_t>(length, 0)));
}
}  // namespace

int32_t ScriptPlayer::DisplayObjectLimit() const { return ShareOfSize(ScriptLength(), kMaxDisplayObjects); }

int32_t ScriptPlayer::PlacementsPerFrameLimit() const { return ShareOfSize(ScriptLength(), kMaxPlacementsPerFrame); }

bool ScriptPlayer::MayPlaceDisplayObject() {
    if (*m_displayObjects < DisplayObjectLimit() && m_placedThisFrame < PlacementsPerFrameLimit()) return true;
    ++m_refusedPlacements;
    if (!m_refusalTraced) {
        m_refusalTraced = true;
        PlayerTrace("Warning: display object limit reached (%d live, %d placed this frame) in %s: placement refused\n",
                    *m_displayObjects, m_placedThisFrame, URL());
    }
    return false;
}

void ScriptPlayer::CountDisplayObject(SObject* object) {
    ++m_placedThisFrame;
    ++*m_displayObjects;
    object->m_madeCount = m_displayObjects;
}

void ScriptPlayer::SetDataComplete(bool success, int32_t dwzVersion) {
    PlayerTrace("SetDataComplete(success=%s len=%d) for %s\n", success ? "true" : "false", m_bytesLoaded, URL());
    if (dwzVersion < 1) ZORVEL_ASSERT_FAILED();
    m_dataComplete = true;
    if (!success && !m_headerRead && m_loadStatus == 0) m_loadStatus = kLoadFailed;
    UpdateLoadState();
    if (!success && s_hooks.dataStopped != nullptr) s_hooks.dataStopped(this);
}

void ScriptPlayer::UpdateLoadState() {
    if (!m_headerRead || m_loadStatus < 0) return;
    if (!m_scanDone) {
        SParser p;
        p.AttachTags(ScriptData(), m_scanPos, ScriptLength() - m_scanPos, m_fileLength);
        for (;;) {
            int32_t length = 0;
            int32_t code = p.GetTag(&length);
            if (code == -1) break;
            if (code == -2) {
                StreamBroken();
                return;
            }
            m_scanPos = p.TagEnd();
            if (code == kTagEnd) {
                m_scanDone = true;
                break;
            }
            if (code == kTagShowFrame) ++m_framesLoaded;
            p.SkipTag();
        }
    }
    if (m_framesLoaded > 0 && m_curFrame < 0) {
        DrawFrame(0, false);
        // The first frame's objects get their script objects, and its script runs, before the
        // first frame step.
        if (ScriptsRunInVM() && m_scriptHost != nullptr) m_scriptHost->ExecutePendingActions();
    }
}

void ScriptPlayer::SetURL(const char* url) {
    delete[] m_url;
    m_url = nullptr;
    if (url == nullptr) return;
    size_t n = std::strlen(url) + 1;
    m_url = new char[n];
    std::memcpy(m_url, url, n);
}

const uint8_t* ScriptPlayer::ScriptData() const { return m_script != nullptr ? m_script->Data() : nullptr; }

int32_t ScriptPlayer::ScriptLength() const { return m_script != nullptr ? m_script->Length() : 0; }

SCharacter* ScriptPlayer::FindCharacter(int32_t id) const {
    int16_t key = static_cast<int16_t>(id);
    for (SCharacter* ch = m_dictionary[static_cast<uint16_t>(key) % kDictionarySize]; ch != nullptr; ch = ch->next) {
        if (ch->id == key) return ch;
    }
    return nullptr;
}

SCharacter* ScriptPlayer::CreateCharacter(int32_t id) {
    if (FindCharacter(id) != nullptr) return nullptr;
    SCharacter* ch = new (std::nothrow) SCharacter;
    if (ch == nullptr) return nullptr;
    ch->player = this;
    ch->id = static_cast<int16_t>(id);
    SCharacter** bucket = &m_dictionary[static_cast<uint16_t>(ch->id) % kDictionarySize];
    ch->next = *bucket;
    *bucket = ch;
    return ch;
}

SCharacter* ScriptPlayer::EmptySprite() {
    if (SCharacter* ch = FindCharacter(kEmptySpriteId)) return ch->type == SCharacter::kSprite ? ch : nullptr;
    SCharacter* ch = CreateCharacter(kEmptySpriteId);
    if (ch == nullptr) return nullptr;
    ch->type = SCharacter::kSprite;
    ch->frameCount = 1;
    // An empty tag list at the start of the movie's data, which every character points into.
    ch->data = ScriptData();
    ch->dataLength = 0;
    return ch;
}

SCharacter* ScriptPlayer::FindCharacterByName(const char* name) const {
    if (name == nullptr) return nullptr;
    for (SCharacter* head : m_dictionary)
        for (SCharacter* ch = head; ch != nullptr; ch = ch->next)
            if (ch->exportName != nullptr && std::strcmp(ch->exportName, name) == 0) return ch;
    return nullptr;
}

void ScriptPlayer::DoEnableTelemetryTag(const uint8_t* body, int32_t length) {
    constexpr int32_t kReserved = 2;
    constexpr int32_t kDigestBytes = 32;
    if (m_telemetryTagDone || length < kReserved) return;
    const int32_t rest = length - kReserved;
    if (rest != 0 && rest != kDigestBytes) return;
    m_telemetryTagDone = true;
    if (s_hooks.enableTelemetry == nullptr || m_corePlayer == nullptr || m_corePlayer->RootMovie() != this) return;
    s_hooks.enableTelemetry(m_corePlayer, rest == kDigestBytes ? body + kReserved : nullptr);
}

uint64_t ScriptPlayer::ImageBytes() const {
    uint64_t bytes = 0;
    for (SCharacter* head : m_dictionary) {
        for (SCharacter* ch = head; ch != nullptr; ch = ch->next) {
            const SBitmap* bitmap = ch->bitmap.get();
            // A purged bitmap holds no pixels; a view shows another's.
            if (bitmap == nullptr || bitmap->IsPurged() || bitmap->GetFormat() == SBitmap::kFormatSurface) continue;
            bytes += uint64_t(std::max(bitmap->GetRowBytes(), 0)) * uint64_t(std::max(bitmap->GetHeight(), 0));
            if (bitmap->GetColorTable() != nullptr) bytes += SBitmap::kColorTableBytes;
        }
    }
    return bytes;
}

void ScriptPlayer::ReleaseTypeResources(SCharacter* character) {
    if (m_corePlayer != nullptr && (!CorePlayer::IsLive(m_corePlayer) || m_corePlayer->shutDown())) return;
    if (character->hasClass && m_symbolClasses != nullptr) m_symbolClasses->UnbindCharacter(character);
    switch (character->type) {
    case SCharacter::kBitmapObject: character->bitmap.reset(); break;
    case SCharacter::kFont:
    case SCharacter::kTextEngineFont:
        character->deviceFont.reset();
        character->alignZones.reset();
        break;
    case SCharacter::kSound: StopSoundOfCharacter(m_corePlayer, character); break;
    case SCharacter::kVideo: character->videoFrames = {}; break;
    default: break;
    }
}

void ScriptPlayer::FreeDictionary() {
    for (SCharacter*& head : m_dictionary) {
        while (head != nullptr) {
            SCharacter* next = head->next;
            ReleaseTypeResources(head);
            delete head;
            head = next;
        }
    }
}

SCharacter* ScriptPlayer::FindFontMatching(const char* name, int32_t style, bool anyStyle) const {
    constexpr int32_t kStyleBits = kFontBold | kFontItalic;
    if (name == nullptr) return nullptr;
    for (SCharacter* head : m_dictionary) {
        for (SCharacter* ch = head; ch != nullptr; ch = ch->next) {
            bool font = ch->type == SCharacter::kFont || ch->type == SCharacter::kTextEngineFont;
            if (!font || strcasecmp(ch->fontName, name) != 0) continue;
            if (anyStyle || (ch->fontFlags & kStyleBits) == (style & kStyleBits)) return ch;
        }
    }
    return nullptr;
}

SCharacter* ScriptPlayer::FindFont(const char* name, int32_t style) const {
    return FindFontMatching(name, style, false);
}

SCharacter* ScriptPlayer::FindFontByName(const char* name) const { return FindFontMatching(name, 0, true); }

int32_t ScriptPlayer::GetDwzVersion() const { return m_dwzVersion != 0 ? m_dwzVersion : kUnknownVersion; }

std::unique_ptr<MovieCodeContext> ScriptPlayer::NewCodeContext() {
    auto context = std::make_unique<MovieCodeContext>();
    context->scriptObject = RootObject() != nullptr ? RootObject()->GetScriptObject() : nullptr;
    context->apiVersion = GetDwzVersion();
    context->movie = this;
    context->securityContext = s_hooks.movieSecurityContext != nullptr ? s_hooks.movieSecurityContext(this) : nullptr;
    if (context->securityContext == nullptr) PlayerTrace("SecurityContext is NULL");
    return context;
}

ScriptPlayerHandle* ScriptPlayer::GetHandle() {
    if (m_handle == nullptr) {
        m_handle = new ScriptPlayerHandle;
        m_handle->player = this;
        m_handle->refCount = 1;  // the movie's own
    }
    ++m_handle->refCount;
    return m_handle;
}

void ScriptPlayer::RunActions(ScriptThread* thread, const uint8_t* actions, int32_t length) {
    if (m_actionEntry != nullptr) m_actionEntry(m_actionContext, thread, actions, length);
}

void ScriptPlayer::ClipEvent(ScriptThread* clip, int32_t eventIndex) {
    if (clip == nullptr || eventIndex < 0 || eventIndex > 31) return;
    if (m_clipEventEntry != nullptr)
        m_clipEventEntry(m_clipEventContext, clip, eventIndex);
    else
        (void)clip->SendEvent(1u << eventIndex, 0);
}

bool ScriptPlayer::RunInitActions(ScriptThread* thread, uint16_t spriteId, const uint8_t* actions, int32_t length) {
    if (m_initActionEntry == nullptr || length <= 0 || !m_initActionsRun.insert(spriteId).second) return false;
    m_initActionEntry(m_initActionContext, thread, actions, length);
    return true;
}
