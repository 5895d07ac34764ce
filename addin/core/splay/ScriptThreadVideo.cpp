// The frames of embedded videos, kept with their characters as the timeline meets them.
#include "core/sobject/SCharacter.h"
#include "core/splay/DwzTags.h"
#include "core/splay/SParser.h"
#include "core/splay/ScriptPlayer.h"
#include "core/splay/ScriptThread.h"

void ScriptThread::DoVideoFrameTag(SParser* parser) {
    const int32_t id = parser->GetWord();
    const int32_t frame = parser->GetWord();
    if (!FieldsInTag(parser)) return;
    SCharacter* ch = m_movie->FindCharacter(id);
    if (ch == nullptr || ch->type != SCharacter::kVideo) return;
    if (frame >= static_cast<int32_t>(ch->videoFrames.size())) ch->videoFrames.resize(size_t(frame) + 1);
    // A timeline walked again meets its frames again: the bytes are the same.
    ch->videoFrames[size_t(frame)] = {parser->Data() + parser->Pos(), parser->TagEnd() - parser->Pos()};
}
