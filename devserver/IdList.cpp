/*
 * Splits the text at commas, skipping empty parts; on a bad entry the ids before it stay appended.
 */
#include "IdList.h"

#include <QStringList>

bool IdList::read(const QString &text, QList<qint64> *ids, qint64 smallest)
{
    for (const QString &part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const qint64 id = part.trimmed().toLongLong(&ok);
        if (!ok || id < smallest)
            return false;
        ids->append(id);
    }
    return true;
}
