#pragma once

#include <cstdint>

#include "core/saffron/SaffronContext.h"

class ScriptPlayer;

// A movie's own cutoff table, made empty on first need and owned by the movie.
CsmTable& MovieCsmTable(ScriptPlayer& movie);
// The movie's table without making it: null when script never set one.
CsmTable* FindMovieCsmTable(const ScriptPlayer* movie);
// The renderer's levels: 3, 4 and 7.
bool IsRendererLevel(int32_t level);
// The renderer's level of a movie takes those only; true when it changed.
bool SetMovieMaxLevel(ScriptPlayer& movie, int32_t level);
// The movie's override of its text objects' own anti-aliasing type; none for no movie.
int32_t MovieAntiAliasOverride(const ScriptPlayer* movie);
