#include "core/saffron/SaffronMovieSettings.h"

#include <memory>

#include "core/splay/ScriptPlayer.h"

namespace {

struct MovieTable final : ScriptPlayer::GlyphTable {
    CsmTable table;
};

}  // namespace

CsmTable& MovieCsmTable(ScriptPlayer& movie) {
    if (!movie.csmTable) movie.csmTable = std::make_unique<MovieTable>();
    return static_cast<MovieTable*>(movie.csmTable.get())->table;
}

CsmTable* FindMovieCsmTable(const ScriptPlayer* movie) {
    if (movie == nullptr || !movie->csmTable) return nullptr;
    return &static_cast<MovieTable*>(movie->csmTable.get())->table;
}

bool IsRendererLevel(int32_t level) {
    constexpr int32_t kLevels[] = {3, 4, 7};
    bool known = false;
    for (int32_t l : kLevels) known = known || l == level;
    return known;
}

bool SetMovieMaxLevel(ScriptPlayer& movie, int32_t level) {
    if (!IsRendererLevel(level) || movie.maxLevel == level) return false;
    movie.maxLevel = level;
    return true;
}

int32_t MovieAntiAliasOverride(const ScriptPlayer* movie) {
    return movie != nullptr ? movie->antiAliasOverride : TextLineGlyphRenderer::kNoOverride;
}
