#include "DbStatementCache.h"

#include <sqlite3.h>

namespace {
// The accessors use a few dozen texts; some are put together from fixed parts. A bound
// keeps a caller that builds texts from data from growing the cache without end.
constexpr int kMaxIdleStatements = 256;
} // namespace

sqlite3_stmt *DbStatementCache::take(const QString &text)
{
    const auto found = _idle.find(text);
    if (found == _idle.end())
        return nullptr;
    sqlite3_stmt *statement = found.value();
    _idle.erase(found);
    return statement;
}

void DbStatementCache::give(const QString &text, sqlite3_stmt *statement)
{
    // A SELECT left half-read keeps its read snapshot: the connection would not see later
    // commits of other connections, and the file's write-ahead log could not be reset.
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    if (_idle.contains(text)) {
        // Two of one text were in use at once: one is enough to keep.
        sqlite3_finalize(statement);
        return;
    }
    if (_idle.size() >= kMaxIdleStatements)
        clear();
    _idle.insert(text, statement);
}

void DbStatementCache::clear()
{
    for (sqlite3_stmt *statement : qAsConst(_idle))
        sqlite3_finalize(statement);
    _idle.clear();
}
