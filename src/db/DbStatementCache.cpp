#include "DbStatementCache.h"

namespace {
// The accessors use a few dozen texts; some are put together from fixed parts. A bound
// keeps a caller that builds texts from data from growing the cache without end.
constexpr int kMaxIdleStatements = 256;
} // namespace

bool DbStatementCache::take(const QString &text, QSqlQuery &query)
{
    const auto found = _idle.find(text);
    if (found == _idle.end())
        return false;
    query = found.value();
    _idle.erase(found);
    return true;
}

void DbStatementCache::give(const QString &text, QSqlQuery &query)
{
    // A SELECT left half-read keeps its read snapshot: the connection would not see later
    // commits of other connections, and the file's write-ahead log could not be reset.
    query.finish();
    if (_idle.size() >= kMaxIdleStatements && !_idle.contains(text))
        _idle.clear();
    _idle.insert(text, query);
    query = QSqlQuery();
}
