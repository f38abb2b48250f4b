/*
 * Scans the list until one code matches; an empty list or one without it gives false.
 */
#include "ItemRights.h"

#include <QVariantMap>

bool gAppItemHasRight(const QVariantList &permissions, const QString &code)
{
    for (const QVariant &entry : permissions) {
        if (entry.toMap().value(QStringLiteral("code")).toString().compare(code, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}
