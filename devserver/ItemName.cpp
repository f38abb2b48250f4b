/*
 * Splits, checks, decodes and numbers item names; a decoded name still has to pass isUsable, since
 * decoding can bring in a "/" from %2F.
 */
#include "ItemName.h"

#include "ItemPath.h"

#include <QUrl>

ItemName::Parts ItemName::split(const QString &storedName)
{
    const int dot = storedName.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || dot == storedName.size() - 1)
        return {storedName, QString()};
    return {storedName.left(dot), storedName.mid(dot + 1)};
}

bool ItemName::isUsable(const QString &name)
{
    return gAppIsSafeName(name);
}

QString ItemName::decoded(const QString &encoded)
{
    return QUrl::fromPercentEncoding(encoded.toUtf8());
}

QString ItemName::numbered(const QString &storedName, int n)
{
    const Parts parts = split(storedName);
    // "a.b.txt" with n = 2 becomes "a.b(2).txt"; ".profile" has no extension and becomes
    // ".profile(2)".
    const QString base = QStringLiteral("%1(%2)").arg(parts.name, QString::number(n));
    return parts.extension.isEmpty() ? base : base + QLatin1Char('.') + parts.extension;
}
