#include "SyncNameFilter.h"

bool gAppIsFilteredName(const QString &name, bool isFolder, const QStringList &extensions)
{
    if (name.startsWith(QLatin1String("~$")))
        return true;
    if (name.compare(QLatin1String("Thumbs.db"), Qt::CaseInsensitive) == 0
        || name.compare(QLatin1String("Desktop.ini"), Qt::CaseInsensitive) == 0)
        return true;
    if (isFolder || extensions.isEmpty())
        return false;
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot >= 0 && extensions.contains(name.mid(dot), Qt::CaseInsensitive);
}
