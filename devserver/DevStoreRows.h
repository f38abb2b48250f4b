#pragma once

#include <QList>

class SqlStatement;

// Reads every remaining row of a query with a one-row reader that returns an invalid record when
// the rows run out.
template <typename Reader>
auto readRows(SqlStatement &q, Reader read) -> QList<decltype(read(q))>
{
    QList<decltype(read(q))> rows;
    for (auto next = read(q); next.isValid(); next = read(q))
        rows.append(next);
    return rows;
}
