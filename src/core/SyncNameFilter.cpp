/*
 * Classifies item names by string tests alone and builds the hidden name of a placement copy.
 * Builder and recogniser share the suffix and key length, so a copy named here is also filtered
 * here. If the layout changes, copies left under the old one pass as ordinary files.
 */
#include "SyncNameFilter.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

namespace {

const QLatin1String kCopySuffix(".part");
constexpr int kCopyKeyLength = 8;

bool isLowerHex(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
}

} // namespace

bool gAppIsFilteredName(const QString &name, bool isFolder, const QStringList &extensions)
{
    if (name.startsWith(QLatin1String("~$")))
        return true;
    if (name.compare(QLatin1String("Thumbs.db"), Qt::CaseInsensitive) == 0
        || name.compare(QLatin1String("Desktop.ini"), Qt::CaseInsensitive) == 0)
        return true;
    if (!isFolder && gAppIsPlacementCopyName(name))
        return true;
    if (isFolder || extensions.isEmpty())
        return false;
    // Listed extensions need their dot, since mid(dot) keeps it: "a.tar.gz" is looked up as ".gz".
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot >= 0 && extensions.contains(name.mid(dot), Qt::CaseInsensitive);
}

bool gAppIsHiddenFolderName(const QString &name)
{
    return name == QLatin1String(".vek");
}

QString gAppPlacementCopyPath(const QString &stagingPath, const QString &target)
{
    const QFileInfo info(target);
    // toHex writes lower-case digits, the only ones isLowerHex accepts.
    const QByteArray stagingKey = QCryptographicHash::hash(QFile::encodeName(stagingPath), QCryptographicHash::Md5)
                                      .toHex()
                                      .left(kCopyKeyLength);
    return info.absolutePath() + QStringLiteral("/.") + info.fileName() + QLatin1Char('.')
        + QString::fromLatin1(stagingKey) + kCopySuffix;
}

// ".NAME.KEY.part": a dot, a name of at least one character, a dot and eight hex digits.
bool gAppIsPlacementCopyName(const QString &name)
{
    const int keyEnd = name.size() - kCopySuffix.size();
    const int keyStart = keyEnd - kCopyKeyLength;
    // The shortest match, ".a.1f2e3d4c.part", has 16 characters, giving keyEnd 11 and keyStart 3.
    // The lower bound also keeps keyStart - 1 a valid index, so it must be tested before at().
    if (!name.startsWith(QLatin1Char('.')) || !name.endsWith(kCopySuffix) || keyStart < 3
        || name.at(keyStart - 1) != QLatin1Char('.'))
        return false;
    for (int i = keyStart; i < keyEnd; ++i) {
        if (!isLowerHex(name.at(i)))
            return false;
    }
    return true;
}

bool gAppIsWithoutSuffix(const QString &name)
{
    return !name.contains(QLatin1Char('.'));
}
