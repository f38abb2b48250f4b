#include "DbPathPattern.h"

#include <QVector>

QString DbPathPattern::insideFolder(const QString &folderPath)
{
    // The sync folder itself ("\") already ends with the separator its items begin with;
    // adding another would give "\\*", which no stored path matches. "?" keeps the
    // folder's own path out.
    const QString prefix = folderPath == rootPath() ? folderPath : folderPath + QLatin1Char('\\');
    return globLiteral(prefix) + QStringLiteral("?*");
}

QString DbPathPattern::rootPath()
{
    return QStringLiteral("\\");
}

QString DbPathPattern::globLiteral(const QString &text)
{
    QString pattern;
    pattern.reserve(text.size() + 8);
    for (const QChar c : text) {
        // A one-character class is the only way GLOB takes these literally; "]" and "^"
        // are ordinary outside a class.
        if (c == QLatin1Char('*') || c == QLatin1Char('?') || c == QLatin1Char('[')) {
            pattern += QLatin1Char('[');
            pattern += c;
            pattern += QLatin1Char(']');
        } else {
            pattern += c;
        }
    }
    return pattern;
}

int DbPathPattern::sqlLength(const QString &text)
{
    return text.toUcs4().size();
}
