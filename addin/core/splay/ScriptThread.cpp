#include "core/splay/ScriptThread.h"

#include <cstring>
#include <memory>
#include <string>
#include <strings.h>
#include <vector>

#include "core/ClipEvents.h"
#include "core/CorePlayer/CorePlayer.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SCharacter.h"
#include "core/sobject/SObject.h"
#include "core/splay/ButtonSounds.h"
#include "core/splay/ClipActions.h"
#include "core/splay/DwzTags.h"
#include "core/splay/FontAlignZones.h"
#include "core/splay/FontGlyphTable.h"
#include "core/splay/LosslessBits.h"
#include "core/splay/MorphShapeRecords.h"
#include "core/splay/MovieScriptHost.h"
#include "core/splay/PlaceObjectTag.h"
#include "core/splay/SParser.h"
#include "core/splay/SceneLabelData.h"
#include "core/splay/ScriptPlayer.h"
#include "core/splay/StaticTextRecords.h"
#include "core/splay/TimelineSound.h"

void ScriptThreadHandle::Release() {
    if (--refCount <= 0) delete this;
}

namespace {

// A timeline held across code that may end it (an unload's handler and blocks).
struct HeldTimeline {
    explicit HeldTimeline(ScriptThread* thread) : handle(thread->GetHandle()) {}
    ~HeldTimeline() { handle->Release(); }
    HeldTimeline(const HeldTimeline&) = delete;
    HeldTimeline& operator=(const HeldTimeline&) = delete;
    bool Gone() const { return handle->thread == nullptr; }
    ScriptThreadHandle* handle;
};

// The timeline's root object is on its display list's frame stack while it draws a frame.
struct DrawingFrame {
    DrawingFrame(DisplayList* display, SObject* owner) : display(display) {
        if (display != nullptr) display->PushDrawingFrame(owner);
    }
    ~DrawingFrame() {
        if (display != nullptr) display->PopDrawingFrame();
    }
    DrawingFrame(const DrawingFrame&) = delete;
    DrawingFrame& operator=(const DrawingFrame&) = delete;
    DisplayList* display;
};

}  // namespace

ScriptThread::ScriptThread(CorePlayer* player) : m_corePlayer(player) { m_children.Init(); }

ScriptThread::~ScriptThread() {
    EndAllChildTimelines();
    EndSounds();
    m_children.Destroy();
    // The display list outlives its timelines; what this one placed refers to its movie.
    if (m_display != nullptr && m_rootObject != nullptr) {
        m_display->ClearChildren(m_rootObject);
        if (m_rootObject->m_thread == this) m_rootObject->m_thread = nullptr;
    }
    delete m_clipActions;
    if (m_handle != nullptr) {
        m_handle->thread = nullptr;
        m_handle->Release();
    }
}

ScriptThreadHandle* ScriptThread::GetHandle() {
    if (m_handle == nullptr) {
        m_handle = new ScriptThreadHandle;
        m_handle->thread = this;
        m_handle->refCount = 1;  // the timeline's own
    }
    ++m_handle->refCount;
    return m_handle;
}

void ScriptThread::EndAllChildTimelines() {
    while (m_children.count > 0) {
        ScriptThread* child = static_cast<ScriptThread*>(m_children.items[m_children.count - 1]);
        m_children.RemoveAt(m_children.count - 1);
        delete child;
    }
}

void ScriptThread::EndTimelinesIn(SObject* object) {
    for (int32_t i = m_children.count - 1; i >= 0; --i) {
        ScriptThread* child = static_cast<ScriptThread*>(m_children.items[i]);
        SObject* up = child->m_rootObject;
        while (up != nullptr && up != object) up = up->m_parent;
        if (up == nullptr) continue;
        m_children.RemoveAt(i);
        delete child;
    }
}

bool ScriptThread::UnloadTimelinesIn(SObject* object) {
    ScriptThreadHandle* self = GetHandle();
    SendUnloadsIn(object);
    const bool alive = self->thread != nullptr;
    self->Release();
    return alive;
}

void ScriptThread::SendUnloadsIn(SObject* object) {
    // By counted handle: the code run may end any of them.
    std::vector<ScriptThreadHandle*> going;
    for (int32_t i = 0; i < m_children.count; ++i) {
        ScriptThread* child = static_cast<ScriptThread*>(m_children.items[i]);
        SObject* up = child->m_rootObject;
        while (up != nullptr && up != object) up = up->m_parent;
        if (up != nullptr && !child->m_unloaded) going.push_back(child->GetHandle());
    }
    for (ScriptThreadHandle* handle : going) {
        ScriptThread* child = handle->thread;
        if (child != nullptr && !child->m_unloaded) {
            child->m_unloaded = true;
            if (child->m_movie != nullptr) child->m_movie->ClipEvent(child, kEventUnload);
            // The clips inside it go with it.
            if (handle->thread != nullptr && child->m_rootObject != nullptr) child->SendUnloadsIn(child->m_rootObject);
        }
        handle->Release();
    }
}

void ScriptThread::StartSprite(SObject* object, const ClipActions* copyFrom, const uint8_t* actions,
                               int32_t actionsLength, int32_t actionsOffset) {
    SCharacter* ch = object->m_character;
    ScriptPlayer* movie = ch->player;
    if (movie == nullptr || movie->ScriptData() == nullptr || ch->data == nullptr) return;
    // A sprite inside itself would start timelines without end, and every level is a level of
    // this call on the stack. A sprite without tags places nothing, so script may nest the one
    // empty sprite its new clips share.
    int32_t nesting = 0;
    for (SObject* up = object->m_parent; up != nullptr; up = up->m_parent) {
        if ((up->m_character == ch && ch->dataLength > 0) || ++nesting > kMaxSpriteNesting) return;
    }
    ScriptThread* sprite = new ScriptThread(m_corePlayer);
    if (!m_children.Append(sprite)) {
        delete sprite;
        return;
    }
    sprite->SetScriptPlayer(movie);
    sprite->AttachTagList(static_cast<int32_t>(ch->data - movie->ScriptData()), ch->dataLength);
    sprite->m_numFrames = ch->frameCount;
    sprite->m_display = m_display;
    sprite->m_rootObject = object;
    sprite->m_soundParent = this;
    object->m_thread = sprite;
    if (copyFrom != nullptr || actions != nullptr) {
        sprite->m_clipActions = new ClipActions;
        sprite->m_clipActions->SetOwner(object);
        if (copyFrom != nullptr) sprite->m_clipActions->CopyFrom(*copyFrom);
        if (actions != nullptr)
            sprite->m_clipActions->Attach(actions, actionsLength, actionsOffset, m_movie->GetDwzVersion());
    }
    movie->ClipPlaced(sprite);
    sprite->DrawFrame(0, false);
}

void ScriptThread::SetScriptPlayer(ScriptPlayer* movie) { m_movie = movie; }

void ScriptThread::BindRootObject(DisplayList* display, SObject* root) {
    m_display = display;
    m_rootObject = root;
    if (root != nullptr) root->m_thread = this;
}

bool ScriptThread::AdoptTimeline(ScriptThread* loaded) {
    if (loaded == nullptr || !m_children.Append(loaded)) return false;
    loaded->m_soundParent = this;
    return true;
}

void ScriptThread::SendUnloadEvents() {
    if (m_unloaded) return;
    ScriptThreadHandle* self = GetHandle();
    m_unloaded = true;
    if (m_movie != nullptr) m_movie->ClipEvent(this, kEventUnload);
    if (self->thread != nullptr && m_rootObject != nullptr) SendUnloadsIn(m_rootObject);
    self->Release();
}

void ScriptThread::AttachTagList(int32_t start, int32_t length) {
    m_startPos = start;
    m_tagListLength = length;
    Reset();
}

void ScriptThread::SetDisplayList(DisplayList* display, bool asRoot, bool reset) {
    if (reset) Reset();
    m_display = display;
    m_rootObject = display != nullptr && asRoot ? display->Root() : nullptr;
    if (m_rootObject != nullptr) m_rootObject->m_thread = this;
}

void ScriptThread::MoveRootObject(SObject* root) {
    if (root == nullptr || root == m_rootObject) return;
    SObject* old = m_rootObject;
    if (old != nullptr) {
        SObject** from = &old->m_bottomChild;
        SObject** to = &root->m_bottomChild;
        while (*to != nullptr) to = &(*to)->m_above;
        // The timeline's own nodes, bottom first, follow what the new root holds.
        for (SObject* child = old->m_bottomChild; child != nullptr;) {
            SObject* above = child->m_above;
            if ((child->m_flags & SObject::kPlacedByTimeline) != 0) {
                child->m_parent = root;
                child->m_above = nullptr;
                *to = child;
                to = &child->m_above;
            } else {
                *from = child;
                from = &child->m_above;
            }
            child = above;
        }
        *from = nullptr;
        if (old->m_thread == this) old->m_thread = nullptr;
        old->Modify(SObject::kChangedDrawing);
    }
    m_rootObject = root;
    root->m_thread = this;
    root->Modify(SObject::kChangedDrawing);
}

void ScriptThread::Reset() {
    // The frames are built again from the first: what they placed goes.
    if (m_display != nullptr && m_rootObject != nullptr && m_curFrame >= 0) {
        EndAllChildTimelines();
        m_display->ClearChildren(m_rootObject);
    }
    m_currentLabel = nullptr;
    m_pos = m_startPos;
    m_curFrame = -1;
    m_atEnd = false;
}

// The parser reads on past a tag's end into the next tags: a tag whose fields reach past its own
// end is damaged.
bool ScriptThread::FieldsInTag(const SParser* parser) { return !parser->Failed() && parser->Pos() <= parser->TagEnd(); }

bool ScriptThread::AttachTags(SParser* parser, int32_t from) const {
    if (m_movie == nullptr || m_movie->ScriptData() == nullptr) return false;
    int32_t limit = m_startPos + m_tagListLength;
    if (limit > m_movie->TagLimit()) limit = m_movie->TagLimit();
    int32_t present = m_movie->ScriptLength();
    if (present > limit) present = limit;
    if (from > present) return false;
    parser->AttachTags(m_movie->ScriptData(), from, present - from, limit);
    return true;
}

void ScriptThread::StreamBroken() {
    m_loadStatus = kLoadBroken;
    if (m_movie != nullptr) m_movie->MarkCorrupt();
    StopPlay();
    if (m_corePlayer != nullptr) m_corePlayer->Abort();
}

// The names characters are exported under: a count, then an id and a name for each.
void ScriptThread::DoExportTag(SParser* parser) {
    const int32_t count = parser->GetWord();
    for (int32_t i = 0; i < count && !parser->Failed(); ++i) {
        const int32_t id = parser->GetWord();
        const char* name = parser->GetString();
        if (name == nullptr || parser->Pos() > parser->TagEnd()) return;
        if (SCharacter* ch = m_movie->FindCharacter(id)) ch->exportName = name;
    }
}

void ScriptThread::DoScalingGridTag(SParser* parser) {
    const int32_t id = parser->GetWord();
    SRECT grid;
    parser->GetRect(&grid);
    if (!FieldsInTag(parser)) return;
    SCharacter* ch = m_movie->FindCharacter(id);
    // A grid without area slices nothing; the character keeps drawing whole.
    if (ch == nullptr || grid.xmin >= grid.xmax || grid.ymin >= grid.ymax) return;
    ch->scalingGrid = grid;
}

void ScriptThread::DoTextSettingsTag(SParser* parser) {
    const int32_t id = parser->GetWord();
    if (!FieldsInTag(parser)) return;
    SCharacter* ch = m_movie->FindCharacter(id);
    // Only text objects have glyph settings; the body is read, bounds-checked, where they are made.
    if (ch == nullptr || (ch->type != SCharacter::kStaticText && ch->type != SCharacter::kEditText)) return;
    ch->textSettings = parser->Data() + parser->Pos();
    ch->textSettingsLength = parser->TagEnd() - parser->Pos();
}

void ScriptThread::DoFontAlignZonesTag(SParser* parser) {
    const int32_t id = parser->GetWord();
    if (!FieldsInTag(parser)) return;
    SCharacter* ch = m_movie->FindCharacter(id);
    // A timeline walked again meets the tag again: the zones read the first time stay.
    if (ch == nullptr || ch->type != SCharacter::kFont || ch->alignZones != nullptr) return;
    FontGlyphTable glyphs;
    if (!glyphs.Attach(ch)) return;
    ch->alignZones = FontAlignZones::Read(parser->Data() + parser->Pos(),
                                          static_cast<size_t>(parser->TagEnd() - parser->Pos()), glyphs);
}

void ScriptThread::DoDefineTag(SParser* parser, int32_t code) {
    int32_t id = parser->GetWord();
    if (!FieldsInTag(parser)) return;
    SCharacter* ch = m_movie->CreateCharacter(id);
    if (ch == nullptr) return;  // defined before: a timeline walked again meets its defines again
    ch->tagCode = code;
    switch (code) {
    case kTagDefineShape:
    case kTagDefineShape2:
    case kTagDefineShape3:
        ch->type = SCharacter::kShape;
        parser->GetRect(&ch->bounds);
        ch->strokeBounds = ch->bounds;
        break;
    case kTagDefineShape4:
        ch->type = SCharacter::kShape;
        parser->GetRect(&ch->strokeBounds);
        parser->GetRect(&ch->bounds);
        ch->shapeFlags = parser->GetByte();
        break;
    case kTagDefineBitsLossless:
    case kTagDefineBitsLossless2: ch->type = SCharacter::kBitmapObject; break;
    case kTagDefineMorphShape:
    case kTagDefineMorphShape2: ch->type = SCharacter::kMorphShape; break;
    case kTagDefineSound:
        // A sound the movie cannot hold stays a sound without data: it plays nothing.
        ch->type = SCharacter::kSound;
        ReadSoundDefinition(parser, ch, m_movie->ScriptData());
        return;
    case kTagDefineButton: ch->type = SCharacter::kButton; break;
    case kTagDefineButton2:
        ch->type = SCharacter::kButton;
        ch->trackAsMenu = (parser->GetByte() & 1) != 0;
        break;
    case kTagDefineText:
    case kTagDefineText2:
        ch->type = SCharacter::kStaticText;
        parser->GetRect(&ch->bounds);
        ch->strokeBounds = ch->bounds;
        break;
    case kTagDefineEditText:
        // The field's record stays the character's data; the text field reads it when made.
        ch->type = SCharacter::kEditText;
        parser->GetRect(&ch->bounds);
        break;
    case kTagDefineSprite:
        ch->type = SCharacter::kSprite;
        ch->frameCount = parser->GetWord();
        break;
    case kTagDefineBinaryData:
        // The bytes follow the reserved word; their class is bound by the symbol classes.
        ch->type = SCharacter::kBinaryData;
        (void)parser->GetDWord();
        break;
    case kTagDefineVideoStream: {
        // A video character is a box of its size that script shows a stream in.
        ch->type = SCharacter::kVideo;
        ch->frameCount = parser->GetWord();
        const int32_t width = parser->GetWord();
        const int32_t height = parser->GetWord();
        ch->bounds = SRECT{0, width * 20, 0, height * 20};
        ch->strokeBounds = ch->bounds;
        // The parser reads on past the tag's end: a body without the two bytes has no codec.
        if (parser->Pos() + 2 <= parser->TagEnd()) {
            ch->videoFlags = parser->GetByte();
            ch->videoCodecId = parser->GetByte();
        }
        break;
    }
    case kTagDefineFont2:
    case kTagDefineFont3: {
        ch->type = SCharacter::kFont;
        ch->fontFlags = parser->GetByte();
        (void)parser->GetByte();  // language
        int32_t n = parser->GetByte();
        parser->GetData(ch->fontName, n);  // n < kMaxFontName, so the name stays terminated
        break;
    }
    case kTagDefineFont4: {
        ch->type = SCharacter::kTextEngineFont;
        ch->fontFlags = parser->GetByte();
        const char* name = parser->GetString();
        if (name != nullptr) std::strncpy(ch->fontName, name, SCharacter::kMaxFontName - 1);
        break;
    }
    default:
        ch->type = SCharacter::kFont;  // kTagDefineFont: its name comes with a later tag
        break;
    }
    if (!FieldsInTag(parser)) return;
    ch->data = parser->Data() + parser->Pos();
    ch->dataLength = parser->TagEnd() - parser->Pos();
    if (ch->type == SCharacter::kBitmapObject) {
        // An unreadable bitmap stays a character without pixels: fills of it draw nothing.
        auto bitmap = std::make_unique<SBitmap>();
        if (DecodeLosslessBits(ch->data, ch->dataLength, code == kTagDefineBitsLossless2, bitmap.get())) {
            // A placed bitmap covers its pixels: its bounds are what printing and hit tests see.
            ch->bounds = SRECT{0, bitmap->GetWidth() * 20, 0, bitmap->GetHeight() * 20};
            ch->strokeBounds = ch->bounds;
            ch->bitmap = std::move(bitmap);
        }
    }
    if (ch->type == SCharacter::kStaticText) {
        // Unreadable records leave a text that shows nothing and holds no characters.
        auto records = std::make_shared<StaticTextRecords>();
        if (StaticTextRecords::Read(ch->data, static_cast<size_t>(ch->dataLength), code == kTagDefineText2,
                                    records.get()))
            ch->text = std::move(records);
    }
    if (ch->type == SCharacter::kMorphShape) {
        // Unreadable records leave a morph that draws nothing.
        ch->morph = MorphShapeRecords::Read(ch->data, ch->dataLength, code == kTagDefineMorphShape2);
        if (ch->morph != nullptr) {
            // The character's own bounds hold the shape at every ratio.
            const SRECT& end = ch->morph->EndBounds();
            ch->bounds = ch->morph->StartBounds();
            SRECT::AddPoint(&ch->bounds, SPOINT{end.xmin, end.ymin});
            SRECT::AddPoint(&ch->bounds, SPOINT{end.xmax, end.ymax});
            ch->strokeBounds = ch->bounds;
        }
    }
}

namespace {

// What follows a placement's fields, unless clip actions run to the tag's end, is the placed
// object's metadata.
void HandPlacementMetadata(MovieScriptHost* host, SObject* node, SParser* parser, int32_t code, uint32_t flags) {
    if (host == nullptr || code == kTagPlaceObject || (flags & kPlaceHasClipActions) != 0) return;
    const int32_t at = parser->Pos();
    if (parser->TagEnd() > at) host->DecodePlaceObjectMetadata(node, parser->Data() + at, parser->TagEnd() - at);
}

}  // namespace

void ScriptThread::DoPlaceTag(SParser* parser, int32_t code) {
    if (m_display == nullptr || m_rootObject == nullptr) return;
    PlaceObject place;
    place.parent = m_rootObject;
    int32_t id = -1;
    if (!ReadPlaceObjectTag(parser, code, &place, &id)) return;
    if (place.flags & kPlaceHasCharacter) {
        place.character = m_movie->FindCharacter(id);
        if (place.character == nullptr) return;
    }
    SObject* existing = m_rootObject->FindChild(place.depth);
    const auto replacing = [&] {
        return existing != nullptr && (place.flags & kPlaceMove) && place.character != nullptr &&
               place.character != existing->m_character;
    };
    if (replacing()) {
        if (!UnloadTimelinesIn(existing)) return;
        existing = m_rootObject->FindChild(place.depth);
    }
    bool replaces = replacing();
    // A new object, or a new node for a replaced one, comes from the movie's budget.
    if ((replaces || (existing == nullptr && !(place.flags & kPlaceMove))) && !m_movie->MayPlaceDisplayObject()) return;
    if (replaces) EndTimelinesIn(existing);
    MovieScriptHost* host = m_movie->ScriptsRunInVM() ? m_movie->ScriptHost() : nullptr;
    if (replaces && existing->GetScriptObject() != nullptr) {
        // The script object stays with the node it was made for: that one leaves, and a new one
        // takes the place with what the tag does not change.
        PlaceObject fresh = place;
        fresh.flags &= ~static_cast<uint32_t>(kPlaceMove);
        if (!(fresh.flags & kPlaceHasMatrix)) fresh.matrix = existing->m_matrix;
        if (!(fresh.flags & kPlaceHasColorTransform)) fresh.cxform = existing->m_cxform;
        if (!(fresh.flags & kPlaceHasRatio)) fresh.ratio = existing->m_ratio;
        if (!(fresh.flags & kPlaceHasClipDepth)) fresh.clipDepth = existing->m_clipDepth;
        if (!(fresh.flags & kPlaceHasName) && existing->m_name != nullptr) {
            fresh.name = existing->m_name;
            fresh.flags |= kPlaceHasName;
        }
        fresh.flags |= kPlaceHasMatrix | kPlaceHasColorTransform | kPlaceHasRatio | kPlaceHasClipDepth;
        // The name is copied before the old node (and its name) may go.
        std::string name = fresh.name != nullptr ? fresh.name : "";
        fresh.name = (fresh.flags & kPlaceHasName) ? name.c_str() : nullptr;
        m_display->RemoveObject(m_rootObject, place.depth);
        existing = nullptr;
        SObject* object = m_display->PlaceObjectAt(fresh);
        if (object == nullptr) return;
        m_movie->CountDisplayObject(object);
        if (host != nullptr) host->QueueConstruction(object);
        HandPlacementMetadata(host, object, parser, code, place.flags);
        if (object->m_character->type != SCharacter::kSprite) return;
        bool hasActions = code != kTagPlaceObject && (place.flags & kPlaceHasClipActions);
        int32_t at = parser->Pos();
        StartSprite(object, nullptr, hasActions ? parser->Data() : nullptr, parser->TagEnd() - at, at);
        return;
    }
    SObject* object = m_display->PlaceObjectAt(place);
    if (object == nullptr || (object == existing && !replaces)) return;
    if (object != existing) m_movie->CountDisplayObject(object);
    // Script objects are made for what the timeline placed, outer objects before the inner ones.
    if (host != nullptr) host->QueueConstruction(object);
    HandPlacementMetadata(host, object, parser, code, place.flags);
    if (object->m_character->type != SCharacter::kSprite) return;
    bool hasActions = code != kTagPlaceObject && (place.flags & kPlaceHasClipActions);
    int32_t at = parser->Pos();
    StartSprite(object, nullptr, hasActions ? parser->Data() : nullptr, parser->TagEnd() - at, at);
}

void ScriptThread::DoRemoveTag(SParser* parser, int32_t code) {
    if (m_display == nullptr || m_rootObject == nullptr) return;
    if (code == kTagRemoveObject) (void)parser->GetWord();
    int32_t depth = parser->GetWord();
    if (!FieldsInTag(parser)) return;
    SObject* gone = m_rootObject->FindChild(depth);
    if (gone == nullptr || !UnloadTimelinesIn(gone)) return;
    gone = m_rootObject->FindChild(depth);
    if (gone == nullptr) return;
    EndTimelinesIn(gone);
    m_display->RemoveObject(m_rootObject, depth);
}

void ScriptThread::RunAbcTag(SParser* parser) {
    uint32_t flags = parser->GetDWord();
    parser->SkipString();  // the block's name
    MovieScriptHost* host = m_movie->ScriptHost();
    if (!FieldsInTag(parser) || host == nullptr) return;
    host->HandleActionBlock(parser->Data() + parser->Pos(), parser->TagEnd() - parser->Pos(), m_movie,
                            !(flags & kAbcLazyInitialize));
}

bool ScriptThread::RunSymbolClassTag(SParser* parser) {
    MovieScriptHost* host = m_movie->ScriptHost();
    if (host == nullptr) return true;
    const int32_t count = parser->GetWord();
    bool bound = true;
    for (int32_t i = 0; i < count && FieldsInTag(parser); ++i) {
        const int32_t id = parser->GetWord();
        const char* name = parser->GetString();
        // An entry cut by the tag's end is not read.
        if (name == nullptr || !FieldsInTag(parser)) break;
        SCharacter* character = nullptr;
        if (id != 0) {
            character = m_movie->FindCharacter(id);
            if (character == nullptr) continue;
        }
        if (!host->BindSymbolClass(m_movie, character, name)) bound = false;
    }
    return bound;
}

PlayerToplevel* ScriptThread::GetToplevel() {
    MovieScriptHost* host = m_movie != nullptr ? m_movie->ScriptHost() : nullptr;
    return host != nullptr ? host->GetToplevelForMovie(m_movie) : nullptr;
}

bool ScriptThread::SendEvent(uint32_t eventBit, int32_t keyCode) {
    if (m_clipActions == nullptr) return false;
    bool ran = m_clipActions->Run(this, eventBit, keyCode, 0);
    bool single = eventBit != 0 && (eventBit & (eventBit - 1)) == 0;
    if (single && (m_clipActions->AllEvents() & ClipActions::kButtonEvents) &&
        m_movie->GetDwzVersion() >= kButtonStateFramesVersion) {
        const char* label = ClipEventFrameLabel(__builtin_ctz(eventBit), false);
        int32_t frame = label != nullptr ? FindLabel(label, 0, true) : -1;
        if (frame >= 0) GotoFrame(frame);
    }
    return ran;
}

SObject* ScriptThread::DuplicateClip(SObject* clip, const char* name, int32_t depth) {
    if (clip == nullptr || m_display == nullptr || m_rootObject == nullptr || clip->m_parent != m_rootObject ||
        clip->m_character == nullptr || m_rootObject->FindChild(depth) != nullptr)
        return nullptr;
    PlaceObject place;
    place.parent = m_rootObject;
    place.flags = kPlaceHasCharacter | kPlaceHasMatrix | kPlaceHasColorTransform | kPlaceHasRatio | kPlaceHasClipDepth;
    if (name != nullptr) place.flags |= kPlaceHasName;
    place.character = clip->m_character;
    place.depth = depth;
    place.matrix = clip->m_matrix;
    place.cxform = clip->m_cxform;
    place.ratio = clip->m_ratio;
    place.clipDepth = clip->m_clipDepth;
    place.name = name;
    if (m_movie != nullptr && !m_movie->MayPlaceDisplayObject()) return nullptr;
    SObject* copy = m_display->PlaceObjectAt(place);
    if (copy != nullptr && m_movie != nullptr) m_movie->CountDisplayObject(copy);
    if (copy != nullptr && copy->m_character->type == SCharacter::kSprite) {
        const ClipActions* actions = clip->m_thread != nullptr ? clip->m_thread->m_clipActions : nullptr;
        StartSprite(copy, actions, nullptr, 0, 0);
    }
    return copy;
}

SObject* ScriptThread::AttachClip(SCharacter* character, int32_t depth, const char* name) {
    if (character == nullptr || m_display == nullptr || m_rootObject == nullptr) return nullptr;
    if (SObject* old = m_rootObject->FindChild(depth)) {
        if (!UnloadTimelinesIn(old)) return nullptr;
    }
    if (SObject* old = m_rootObject->FindChild(depth)) {
        EndTimelinesIn(old);
        m_display->RemoveObject(m_rootObject, depth);
    }
    // A clip script attaches to a clip layer takes that layer's clip depth.
    return PlaceChildClip(m_rootObject, character, depth, name, m_rootObject->m_clipDepth);
}

SObject* ScriptThread::PlaceChildClip(SObject* parent, SCharacter* character, int32_t depth, const char* name,
                                      int32_t clipDepth) {
    if (parent == nullptr || character == nullptr || m_display == nullptr || parent->FindChild(depth) != nullptr)
        return nullptr;
    PlaceObject place;
    place.parent = parent;
    place.flags = kPlaceHasCharacter | kPlaceHasName | (clipDepth != 0 ? kPlaceHasClipDepth : 0);
    place.clipDepth = clipDepth;
    place.character = character;
    place.depth = depth;
    place.name = name;
    if (m_movie != nullptr && !m_movie->MayPlaceDisplayObject()) return nullptr;
    SObject* clip = m_display->PlaceObjectAt(place);
    if (clip != nullptr && m_movie != nullptr) m_movie->CountDisplayObject(clip);
    if (clip != nullptr && clip->m_character->type == SCharacter::kSprite) StartSprite(clip, nullptr, nullptr, 0, 0);
    return clip;
}

bool ScriptThread::RemoveChildClip(SObject* parent, int32_t depth) {
    SObject* clip = parent != nullptr && m_display != nullptr ? parent->FindChild(depth) : nullptr;
    if (clip == nullptr) return false;
    EndTimelinesIn(clip);
    return m_display->RemoveObject(parent, depth);
}

bool ScriptThread::RemoveClip(SObject* clip) {
    if (clip == nullptr || m_display == nullptr || m_rootObject == nullptr || clip->m_parent != m_rootObject)
        return false;
    const int32_t depth = clip->m_depth;
    if (!UnloadTimelinesIn(clip)) return true;
    clip = m_rootObject->FindChild(depth);
    if (clip == nullptr) return true;
    EndTimelinesIn(clip);
    return m_display->RemoveObject(m_rootObject, depth);
}

bool ScriptThread::DrawFrame(int32_t frame, bool seek) {
    if (m_loadStatus < 0) return false;
    // A seek starts the streaming sound again at the frame it reaches.
    if (seek && frame != m_curFrame) StopStreamSound();
    // Looping back, the sound plays on: its frames count on past the last.
    if (!seek && frame < m_curFrame && m_streamSound != nullptr) m_streamSound->Rebase(m_curFrame + 1 - frame);
    if (frame < m_curFrame) Reset();
    SParser p;
    if (!AttachTags(&p, m_pos)) return true;
    bool abcRan = false;
    bool classesBound = true;
    const HeldTimeline self(this);
    const DrawingFrame drawing(m_display, m_rootObject);
    while (m_curFrame < frame && !m_atEnd) {
        int32_t length = 0;
        int32_t code = p.GetTag(&length);
        if (code == -1) break;  // the rest is not loaded
        if (code == -2) {
            StreamBroken();
            return false;
        }
        bool targetFrame = m_curFrame + 1 == frame;
        switch (code) {
        case kTagEnd: m_atEnd = true; break;
        case kTagShowFrame:
            ++m_curFrame;
            m_pos = p.TagEnd();
            if (abcRan && classesBound && m_movie->ScriptHost() != nullptr) m_movie->ScriptHost()->RunDeferredScripts();
            abcRan = false;
            classesBound = true;
            break;
        case kTagFrameLabel:
            if (const char* label = p.GetString()) m_currentLabel = label;
            break;
        case kTagDefineSceneAndFrameLabelData:
            // Read once, the first time the main timeline meets it.
            if (m_movie == this && m_sceneLabels == nullptr)
                m_sceneLabels = SceneLabelData::Read(p.Data() + p.Pos(), p.TagEnd() - p.Pos());
            break;
        case kTagDoAbc:
            if (p.TagEnd() > m_abcHandedTo) {
                m_abcHandedTo = p.TagEnd();
                RunAbcTag(&p);
                abcRan = true;
            }
            break;
        case kTagSymbolClass:
            // Bound once, when the frame is first reached (with its bytecode).
            if (m_movie == this && p.TagEnd() > m_symbolsHandedTo) {
                m_symbolsHandedTo = p.TagEnd();
                if (!RunSymbolClassTag(&p)) classesBound = false;
            }
            break;
        case kTagDoAction:
            if (!seek || targetFrame) m_movie->RunActions(this, p.Data() + p.Pos(), length);
            break;
        case kTagDoInitAction:
            // Also on frames a seek passes over: the classes they define are needed where it lands.
            if (length > 2) {
                const uint16_t sprite = p.GetWord();
                m_movie->RunInitActions(this, sprite, p.Data() + p.Pos(), length - 2);
            }
            break;
        case kTagPlaceObject:
        case kTagPlaceObject2:
        case kTagPlaceObject3:
            DoPlaceTag(&p, code);
            if (self.Gone()) return false;
            break;
        case kTagStartSound:
        case kTagStartSound2:
            if (!seek || targetFrame) DoStartSoundTag(&p, code);
            break;
        case kTagSoundStreamHead:
        case kTagSoundStreamHead2: DoStreamHeadTag(&p); break;
        case kTagSoundStreamBlock:
            if (!seek || targetFrame) DoStreamBlockTag(&p);
            break;
        case kTagRemoveObject:
        case kTagRemoveObject2:
            DoRemoveTag(&p, code);
            if (self.Gone()) return false;
            break;
        case kTagExportAssets:
            if (m_movie == this) DoExportTag(&p);
            break;
        case kTagDefineScalingGrid: DoScalingGridTag(&p); break;
        case kTagCsmTextSettings: DoTextSettingsTag(&p); break;
        case kTagDefineFontAlignZones: DoFontAlignZonesTag(&p); break;
        case kTagVideoFrame: DoVideoFrameTag(&p); break;
        case kTagDefineButtonSound: ReadButtonSoundTag(m_movie, &p); break;
        case kTagDefineButtonCxform:
            // The colour transforms of an older button's records, read when its states are built.
            if (SCharacter* button = m_movie != nullptr ? m_movie->FindCharacter(p.GetWord()) : nullptr;
                !p.Failed() && button != nullptr && button->tagCode == kTagDefineButton) {
                button->buttonCxforms = p.Data() + p.Pos();
                button->buttonCxformsLength = p.TagEnd() - p.Pos();
            }
            break;
        case kTagFileAttributes:
            if (m_movie == this) m_movie->SetFileAttributes(p.GetDWord());
            break;
        case kTagScriptLimits:
            if (m_movie == this && length >= 4) {
                const int32_t depth = p.GetWord();
                m_movie->ScriptLimitsRead(depth, p.GetWord());
            }
            break;
        case kTagSetBackgroundColor:
            if (m_movie == this) m_movie->SetBackgroundColor(p.GetColor(false) & 0xFFFFFFu);
            break;
        case kTagEnableTelemetry:
            if (m_movie == this) m_movie->DoEnableTelemetryTag(p.Data() + p.Pos(), length);
            break;
        case kTagDefineShape:
        case kTagDefineShape2:
        case kTagDefineShape3:
        case kTagDefineShape4:
        case kTagDefineButton:
        case kTagDefineButton2:
        case kTagDefineBitsLossless:
        case kTagDefineBitsLossless2:
        case kTagDefineEditText:
        case kTagDefineText:
        case kTagDefineText2:
        case kTagDefineSprite:
        case kTagDefineFont:
        case kTagDefineFont2:
        case kTagDefineFont3:
        case kTagDefineFont4:
        case kTagDefineSound:
        case kTagDefineMorphShape:
        case kTagDefineMorphShape2:
        case kTagDefineBinaryData:
        case kTagDefineVideoStream: DoDefineTag(&p, code); break;
        default: break;
        }
        // A body shorter than its fields leaves only this tag unread; the stream goes on.
        SParser next;
        if (!AttachTags(&next, p.TagEnd())) break;
        p = next;
    }
    return true;
}

void ScriptThread::GotoFrame(int32_t frame) {
    int32_t loaded = m_movie != nullptr ? m_movie->FramesLoaded() : 0;
    if (m_movie != this) loaded = m_numFrames;
    if (loaded <= 0) return;
    if (frame < 0) frame = 0;
    if (frame >= loaded) frame = loaded - 1;
    // A frame change stops the timeline: whoever wants it to play on says so after.
    StopPlay();
    DrawFrame(frame, true);
}

void ScriptThread::Play() {
    if (!(m_flags & kPlaying) && m_numFrames > 1 && m_curFrame == m_numFrames - 1) DrawFrame(0, true);
    m_flags |= kPlaying;
}

void ScriptThread::AdvanceFrame() {
    if (m_movie == this) m_movie->StartFrameStep();
    // Every clip hears the frame, playing or stopped, ahead of the frames of the clips in it.
    if (m_movie != nullptr && m_loadStatus >= 0 && m_rootObject != nullptr && m_rootObject->m_thread == this)
        m_movie->ClipEvent(this, kEventEnterFrame);
    // A child's frame may remove children, or this timeline (from an unload's code): each is
    // looked up again.
    const HeldTimeline self(this);
    for (int32_t i = 0; i < m_children.count; ++i) {
        static_cast<ScriptThread*>(m_children.items[i])->AdvanceFrame();
        if (self.Gone()) return;
    }
    if (!(m_flags & kPlaying) || m_loadStatus < 0) return;
    if (!SoundLetsFrameAdvance()) return;
    int32_t next = m_curFrame + 1;
    if (next >= m_numFrames) {
        if (!(m_flags & kLoop)) {
            // Stopped by its end: the streaming sound plays out what the walk queued.
            m_flags &= ~kPlaying;
            return;
        }
        next = 0;
    }
    if (m_movie == this && next >= m_movie->FramesLoaded()) return;  // wait for the data
    DrawFrame(next, false);
}

int32_t ScriptThread::FindLabel(const char* label, int32_t firstFrame, bool caseSensitive) {
    SParser p;
    if (label == nullptr || !AttachTags(&p, m_startPos)) return -1;
    int32_t frame = 0;
    for (;;) {
        int32_t length = 0;
        int32_t code = p.GetTag(&length);
        if (code == -2) {
            StreamBroken();
            return -1;
        }
        if (code == -1 || code == kTagEnd) return -1;
        if (code == kTagShowFrame) {
            ++frame;
        } else if (code == kTagFrameLabel && frame >= firstFrame) {
            const char* name = p.GetString();
            if (name != nullptr && (caseSensitive ? std::strcmp(name, label) : strcasecmp(name, label)) == 0)
                return frame;
        }
        SParser next;
        if (!AttachTags(&next, p.TagEnd())) return -1;
        p = next;
    }
}

const char* ScriptThread::GetFrameLabel(int32_t frame) {
    SParser p;
    if (frame < 0 || !AttachTags(&p, m_startPos)) return nullptr;
    int32_t current = 0;
    for (;;) {
        int32_t length = 0;
        int32_t code = p.GetTag(&length);
        if (code == -2) {
            StreamBroken();
            return nullptr;
        }
        if (code == -1 || code == kTagEnd) return nullptr;
        if (code == kTagShowFrame) {
            if (++current > frame) return nullptr;
        } else if (code == kTagFrameLabel && current == frame) {
            const char* name = p.GetString();
            if (name != nullptr) return name;
        }
        SParser next;
        if (!AttachTags(&next, p.TagEnd())) return nullptr;
        p = next;
    }
}
