#pragma once

#include <QList>
#include <QString>

// Ids as the client sends them in a form field: a comma list ("" for none).
class IdList
{
public:
    // Appends the ids of `text` to `ids`; false when one is not a number of at least
    // `smallest` (a list of departments may name the company itself as 0).
    static bool read(const QString &text, QList<qint64> *ids, qint64 smallest = 1);
};
