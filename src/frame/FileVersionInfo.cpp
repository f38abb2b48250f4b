/*
 * Fills a small name-to-value table when the given path is the running program, and answers
 * queries from it. load() has to succeed first; until then every query gives an empty text.
 */
#include "FileVersionInfo.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace {

// Simplified Chinese, Unicode: the translation the client's version block declares.
constexpr quint32 kChineseUnicode = (0x0804u << 16) | 0x04b0u;

bool isOwnExecutable(const QString &path)
{
    const QString own = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    // Canonical paths see through symbolic links. They are empty for missing files, so without the
    // first check two empty paths would match.
    return !own.isEmpty() && QFileInfo(path).canonicalFilePath() == own;
}

} // namespace

FileVersionInfo::FileVersionInfo() = default;
FileVersionInfo::~FileVersionInfo() = default;

bool FileVersionInfo::load(const QString &path)
{
    // Cleared first, so a failed load leaves no values from an earlier one.
    clear();
    if (!isOwnExecutable(path))
        return false;
    // A version text of "1.2" with code 3 gives "1.2.3".
    const QString version = QStringLiteral(VEK_VERSION_TEXT) + QLatin1Char('.') + QString::number(VEK_VERSION_CODE);
    _block = std::make_unique<Block>();
    _block->insert(QStringLiteral("ProductVersion"), version);
    _block->insert(QStringLiteral("FileVersion"), version);
    _block->insert(QStringLiteral("ProductName"), QStringLiteral("书匣"));
    _languageAndCodePage = kChineseUnicode;
    return true;
}

QString FileVersionInfo::queryValue(const QString &name, quint32 languageAndCodePage) const
{
    if (!_block)
        return QString();
    if (languageAndCodePage != 0 && languageAndCodePage != _languageAndCodePage)
        return QString();
    return _block->value(name);
}

QString FileVersionInfo::productVersion() const
{
    return queryValue(QStringLiteral("ProductVersion"));
}

void FileVersionInfo::clear()
{
    _block.reset();
    _languageAndCodePage = 0;
}
