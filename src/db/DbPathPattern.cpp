#include "DbPathPattern.h"

QString DbPathPattern::insideFolder(const QString &folderPath)
{
    return globLiteral(folderPath + QLatin1Char('\\')) + QLatin1Char('*');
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
