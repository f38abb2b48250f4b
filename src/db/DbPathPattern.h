#pragma once

#include <QString>

// Matching of stored item paths ("\Docs\a.txt") inside SQL statements.
//
// Paths are compared the way the local file system compares names: exactly, letter case
// included. The folder tests therefore use GLOB (case-sensitive, unlike LIKE) and every
// character that GLOB treats specially ("*", "?", "[") is made literal, so a name such as
// "\a_b", "\50%" or "\x[1]" matches only itself and never a sibling.
class DbPathPattern
{
public:
    // Matches every path inside the folder at any depth, not the folder itself and not a
    // sibling whose name merely begins with the folder's name. For the sync folder ("\")
    // that is every stored item.
    static QString insideFolder(const QString &folderPath);
    // The item path of the sync folder itself.
    static QString rootPath();
    // The text as a GLOB pattern that matches exactly that text.
    static QString globLiteral(const QString &text);
    // Length as SQLite's length()/substr() count it (code points, not UTF-16 units).
    static int sqlLength(const QString &text);
    // The character position just after the text, for substr(column, position).
    static int sqlPositionAfter(const QString &text) { return sqlLength(text) + 1; }
};
