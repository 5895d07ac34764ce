#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <unordered_map>
#include <vector>

#include "core/sdoactions/ScriptAtom.h"
#include "core/sdoactions/ScriptNameTable.h"

class ScriptPlayer;
struct ScriptPlayerHandle;

// The constant pools the ConstantPool actions of each movie's data made, in one name table per
// movie keyed by the decimal name of the action's byte offset in that data: the same action
// yields the same pool every time it runs. A table is the movie's alone: a movie that went
// takes it along, and a new movie made where an old one was starts with none.
class MovieConstantPools {
public:
    using Pool = std::vector<ScriptAtom>;
    static constexpr uint32_t kInitialEntries = 16;

    MovieConstantPools() = default;
    ~MovieConstantPools();
    MovieConstantPools(const MovieConstantPools&) = delete;
    MovieConstantPools& operator=(const MovieConstantPools&) = delete;

    // The pool cached for the offset's name in the movie's table, or null.
    std::shared_ptr<Pool> Find(ScriptPlayer* movie, const ScriptString* offset);
    void Add(ScriptPlayer* movie, const ScriptString* offset, std::shared_ptr<Pool> pool);
    // Movies with a table, those that went among them until the next table is made.
    size_t TableCount() const { return m_tables.size(); }

private:
    struct Table {
        explicit Table(ScriptPlayerHandle* movie) : movie(movie) {}
        ~Table();
        Table(const Table&) = delete;
        Table& operator=(const Table&) = delete;
        ScriptPlayerHandle* movie;  // counted: tells whether the movie is still there
        ScriptNameTable names{kInitialEntries};
        // What the names' entries point at (a deque: its elements stay where they are).
        std::deque<std::shared_ptr<Pool>> pools;
    };
    // The movie's own table (never one a movie gone left at its address), made when asked to.
    Table* TableOf(ScriptPlayer* movie, bool make);
    void DropTablesOfMoviesGone();

    std::unordered_map<const ScriptPlayer*, std::unique_ptr<Table>> m_tables;
};
