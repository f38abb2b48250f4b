/*
 * Answers desktop questions for the rest of the client: the autostart entry, the user's standard
 * folders and the icons for files and folders. Icons are found by turning a suffix into a MIME
 * type and asking the icon theme for that type's icon. The pixmaps are kept in shared caches
 * without a lock, so the icon functions belong to the GUI thread.
 */
#include "ShellHelpers.h"

#include "Autostart.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QIcon>
#include <QMimeDatabase>
#include <QStandardPaths>

namespace {

const QString kAutostartName = QStringLiteral("vek");
constexpr int kSmallIconSize = 32;

// Edge length in pixels for the icon kinds 1 to 4; 0 marks any other kind, which the caller serves
// with the small icon.
int kindSize(int kind)
{
    switch (kind) {
    case 1: return 210;
    case 2: return 110;
    case 3: return 55;
    case 4: return 20;
    default: return 0;
    }
}

QIcon iconForSuffix(const QString &suffix)
{
    static const QMimeDatabase mimeDatabase;
    const QString probe = suffix.isEmpty() || suffix == QLatin1String(".") ? QStringLiteral("null")
                                                                           : QStringLiteral("file.") + suffix;
    // MatchExtension judges by the name alone, so the made-up probe file need not exist. For "pdf"
    // the probe is "file.pdf"; an empty suffix gives "null", which has no extension.
    const QMimeType mime = mimeDatabase.mimeTypeForFile(probe, QMimeDatabase::MatchExtension);
    QIcon icon = QIcon::fromTheme(mime.iconName());
    // Falls back step by step from the exact type's icon to its generic family and then to plain
    // text; the result is still null if the theme has none of them.
    if (icon.isNull())
        icon = QIcon::fromTheme(mime.genericIconName());
    if (icon.isNull())
        icon = QIcon::fromTheme(QStringLiteral("text-x-generic"));
    return icon;
}

// Icon caches of the GUI thread, kept for the whole run.
struct IconCaches
{
    QHash<QString, QPixmap> bySuffix;
    // One cache for each kind, indexed by kind - 1.
    QHash<QString, QPixmap> byKind[4];
    QPixmap folder;
};

IconCaches &caches()
{
    static IconCaches instance;
    return instance;
}

} // namespace

QString gAppAutoRunCommand()
{
    // The quotes keep a path with spaces together as one program name: the folder /opt/my apps
    // gives "/opt/my apps/vek". Setting and checking autostart both use this string, so they must
    // keep building it the same way.
    return QLatin1Char('"') + QDir::toNativeSeparators(QCoreApplication::applicationDirPath()) + QDir::separator()
        + QStringLiteral("vek\"");
}

void gAppSetAutoRun(bool enabled)
{
    Autostart::setEnabled(kAutostartName, gAppAutoRunCommand(), enabled);
}

bool gAppIsAutoRun()
{
    return Autostart::isEnabled(kAutostartName, gAppAutoRunCommand());
}

QString gAppDocumentsPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QString gAppDesktopPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
}

QPixmap gAppFileIconPixmap(const QString &suffix, bool *found)
{
    // A suffix holding a backslash is a piece of a path, so it shares the entry of the empty
    // suffix.
    const QString key = suffix.contains(QLatin1Char('\\')) ? QString() : suffix;
    auto &cache = caches().bySuffix;
    const auto hit = cache.constFind(key);
    if (hit != cache.constEnd()) {
        if (found)
            *found = true;
        return hit.value();
    }
    const QIcon icon = iconForSuffix(key);
    const QPixmap pixmap = icon.isNull() ? QPixmap() : icon.pixmap(kSmallIconSize, kSmallIconSize);
    if (found)
        *found = !pixmap.isNull();
    // A failed lookup is not cached, so the next call asks the theme again.
    if (!pixmap.isNull())
        cache.insert(key, pixmap);
    return pixmap;
}

QPixmap gAppFolderIconPixmap(const QString &path)
{
    Q_UNUSED(path)
    QPixmap &folder = caches().folder;
    if (folder.isNull())
        folder = QIcon::fromTheme(QStringLiteral("folder")).pixmap(kSmallIconSize, kSmallIconSize);
    return folder;
}

QPixmap loadIconByFileExtension(int kind, const QString &suffix, bool isFolder)
{
    const int size = kindSize(kind);
    // Leaving here for unknown kinds also keeps kind - 1 within the four caches below.
    if (size == 0)
        return isFolder ? gAppFolderIconPixmap(QString()) : gAppFileIconPixmap(suffix);
    // The angle brackets keep the folder's entry apart from that of a file whose suffix is
    // "folder".
    const QString key = isFolder ? QStringLiteral("<folder>") : (suffix.isEmpty() ? QStringLiteral("noSuffix") : suffix);
    auto &cache = caches().byKind[kind - 1];
    const auto hit = cache.constFind(key);
    if (hit != cache.constEnd())
        return hit.value().copy();
    const QIcon icon = isFolder ? QIcon::fromTheme(QStringLiteral("folder")) : iconForSuffix(suffix);
    // The theme may return less than the requested size. For kind 1 a 48 by 48 image is scaled up
    // to 210 by 210, while one that already reaches 210 on either side stays as it is.
    QPixmap pixmap = icon.isNull() ? QPixmap() : icon.pixmap(size, size);
    // Themes without large images give their biggest one; the views expect the kind's size.
    if (!pixmap.isNull() && pixmap.width() < size && pixmap.height() < size)
        pixmap = pixmap.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // The fallback has the small icon's size, not the kind's, and is not stored in this cache, so
    // a later call tries again.
    if (pixmap.isNull())
        return isFolder ? gAppFolderIconPixmap(QString()) : gAppFileIconPixmap(suffix);
    cache.insert(key, pixmap);
    return pixmap.copy();
}
