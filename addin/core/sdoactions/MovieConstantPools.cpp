#include "core/sdoactions/MovieConstantPools.h"

#include <utility>

#include "core/splay/ScriptPlayer.h"

MovieConstantPools::~MovieConstantPools() = default;

MovieConstantPools::Table::~Table() { movie->Release(); }

MovieConstantPools::Table* MovieConstantPools::TableOf(ScriptPlayer* movie, bool make) {
    auto found = m_tables.find(movie);
    if (found != m_tables.end() && found->second->movie->player != movie) {
        m_tables.erase(found);
        found = m_tables.end();
    }
    if (found != m_tables.end()) return found->second.get();
    if (!make) return nullptr;
    // Tables of movies gone go before another is made: there are never more than the movies
    // that ran code since.
    DropTablesOfMoviesGone();
    return m_tables.emplace(movie, std::make_unique<Table>(movie->GetHandle())).first->second.get();
}

void MovieConstantPools::DropTablesOfMoviesGone() {
    std::erase_if(m_tables, [](const auto& entry) { return entry.second->movie->player == nullptr; });
}

std::shared_ptr<MovieConstantPools::Pool> MovieConstantPools::Find(ScriptPlayer* movie, const ScriptString* offset) {
    Table* table = TableOf(movie, false);
    void* pool = nullptr;
    if (table == nullptr || !table->names.Lookup(offset, &pool, true)) return nullptr;
    return *static_cast<std::shared_ptr<Pool>*>(pool);
}

void MovieConstantPools::Add(ScriptPlayer* movie, const ScriptString* offset, std::shared_ptr<Pool> pool) {
    Table* table = TableOf(movie, true);
    table->pools.push_back(std::move(pool));
    table->names.Insert(offset, &table->pools.back(), true);
}
