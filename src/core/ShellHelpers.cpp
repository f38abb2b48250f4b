/*
 * Gives the windows their file and folder pictures, and wraps autostart and the standard user
 * folders. A picture request looks in a cache first, then asks the icon theme by MIME type, then
 * falls back to a bundled picture chosen by suffix. Small icons and the larger kinds have separate
 * caches, and a larger kind that yields nothing falls back to the small icon. The caches have no
 * lock and are never emptied, so the icon theme has to be set up before the first picture is asked
 * for.
 */
#include "ShellHelpers.h"

#include "Autostart.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QIcon>
#include <QMimeDatabase>
#include <QStandardPaths>

// Registers the bundled file-type pictures; outside any namespace, as the resource
// initialiser has to be.
static void initFileTypeResources()
{
    // The static makes the registration run once, however many bundled icons are asked for.
    static const bool registered = [] {
        Q_INIT_RESOURCE(filetypes);
        return true;
    }();
    Q_UNUSED(registered)
}

namespace {

const QString kAutostartName = QStringLiteral("vek");
constexpr int kSmallIconSize = 32;

// Side length in pixels of a picture kind. 0 marks a kind without a size of its own, which callers
// serve with the small icon; the kinds that do have a size must stay within 1 to 4, as they index
// byKind.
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

// Bundled pictures for when no icon theme answers (no desktop theme set: offscreen, bare X
// servers, minimal desktops), so the file lists never show empty cells.
QIcon bundledIcon(const QString &name)
{
    initFileTypeResources();
    return QIcon(QStringLiteral(":/images/filetypes/%1.svg").arg(name));
}

QIcon bundledIconForSuffix(const QString &suffix)
{
    // Written as picture name with its suffixes for easy editing, then turned round once into
    // suffix to picture name. "DOCX" is lowered to "docx" and finds "word"; a suffix not listed
    // gets "generic". New entries must be lower case, or the lookup never meets them.
    static const QHash<QString, QString> kinds = [] {
        const QList<QPair<QString, QStringList>> groups = {
            {QStringLiteral("pdf"), {QStringLiteral("pdf")}},
            {QStringLiteral("word"), {QStringLiteral("doc"), QStringLiteral("docx"), QStringLiteral("wps"),
                                      QStringLiteral("rtf"), QStringLiteral("odt")}},
            {QStringLiteral("excel"), {QStringLiteral("xls"), QStringLiteral("xlsx"), QStringLiteral("et"),
                                       QStringLiteral("csv"), QStringLiteral("ods")}},
            {QStringLiteral("powerpoint"), {QStringLiteral("ppt"), QStringLiteral("pptx"), QStringLiteral("dps"),
                                            QStringLiteral("odp")}},
            {QStringLiteral("archive"), {QStringLiteral("zip"), QStringLiteral("rar"), QStringLiteral("7z"),
                                         QStringLiteral("gz"), QStringLiteral("tar"), QStringLiteral("bz2"),
                                         QStringLiteral("xz"), QStringLiteral("tgz")}},
            {QStringLiteral("image"), {QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
                                       QStringLiteral("gif"), QStringLiteral("bmp"), QStringLiteral("svg"),
                                       QStringLiteral("webp"), QStringLiteral("tif"), QStringLiteral("tiff"),
                                       QStringLiteral("ico")}},
            {QStringLiteral("audio"), {QStringLiteral("mp3"), QStringLiteral("wav"), QStringLiteral("flac"),
                                       QStringLiteral("aac"), QStringLiteral("ogg"), QStringLiteral("wma"),
                                       QStringLiteral("m4a")}},
            {QStringLiteral("video"), {QStringLiteral("mp4"), QStringLiteral("avi"), QStringLiteral("mkv"),
                                       QStringLiteral("mov"), QStringLiteral("wmv"), QStringLiteral("flv"),
                                       QStringLiteral("rmvb"), QStringLiteral("webm")}},
            {QStringLiteral("text"), {QStringLiteral("txt"), QStringLiteral("log"), QStringLiteral("md"),
                                      QStringLiteral("ini"), QStringLiteral("xml"), QStringLiteral("json")}},
            {QStringLiteral("program"), {QStringLiteral("exe"), QStringLiteral("msi"), QStringLiteral("sh"),
                                         QStringLiteral("bat"), QStringLiteral("desktop"), QStringLiteral("apk")}},
        };
        QHash<QString, QString> bySuffix;
        for (const auto &group : groups) {
            for (const QString &member : group.second)
                bySuffix.insert(member, group.first);
        }
        return bySuffix;
    }();
    return bundledIcon(kinds.value(suffix.toLower(), QStringLiteral("generic")));
}

QIcon themeIconForSuffix(const QString &suffix)
{
    static const QMimeDatabase mimeDatabase;
    // The MIME database wants a file name, so "pdf" is asked as "file.pdf". An empty suffix or a
    // lone dot is asked as a name without an extension.
    const QString probe = suffix.isEmpty() || suffix == QLatin1String(".") ? QStringLiteral("null")
                                                                           : QStringLiteral("file.") + suffix;
    // MatchExtension decides by the name alone; the probe file does not exist, so there is no
    // content to look at.
    const QMimeType mime = mimeDatabase.mimeTypeForFile(probe, QMimeDatabase::MatchExtension);
    QIcon icon = QIcon::fromTheme(mime.iconName());
    // From the exact icon to the broader one to plain text. The result is still null when the
    // theme has none of them, which tells iconForSuffix to use the bundled picture.
    if (icon.isNull())
        icon = QIcon::fromTheme(mime.genericIconName());
    if (icon.isNull())
        icon = QIcon::fromTheme(QStringLiteral("text-x-generic"));
    return icon;
}

// The theme's icon, else the bundled one; found tells which.
QIcon iconForSuffix(const QString &suffix, bool *fromTheme = nullptr)
{
    const QIcon themed = themeIconForSuffix(suffix);
    if (fromTheme)
        *fromTheme = !themed.isNull();
    return themed.isNull() ? bundledIconForSuffix(suffix) : themed;
}

QIcon folderIcon()
{
    const QIcon themed = QIcon::fromTheme(QStringLiteral("folder"));
    return themed.isNull() ? bundledIcon(QStringLiteral("folder")) : themed;
}

// Icon caches of the GUI thread, kept for the whole run.
struct IconCaches
{
    QHash<QString, QPixmap> bySuffix;
    QHash<QString, QPixmap> bundledBySuffix; // suffixes the theme has no icon for
    // Indexed by kind - 1, as kinds count from 1.
    QHash<QString, QPixmap> byKind[4];
    QPixmap folder;
};

IconCaches &caches()
{
    // Built on first call rather than at program start, because a QPixmap needs the GUI
    // application to exist.
    static IconCaches instance;
    return instance;
}

} // namespace

// The quotes keep a path with spaces in one piece: for a program folder /opt/my app the result is
// "/opt/my app/vek", quotes included.
QString gAppAutoRunCommand()
{
    return QLatin1Char('"') + QDir::toNativeSeparators(QCoreApplication::applicationDirPath()) + QDir::separator()
        + QStringLiteral("vek\"");
}

void gAppSetAutoRun(bool enabled)
{
    Autostart::setEnabled(kAutostartName, gAppAutoRunCommand(), enabled);
}

bool gAppIsAutoRun()
{
    // Asks with the same name and command that gAppSetAutoRun writes, so the two must change
    // together.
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
    // A text with a backslash is a piece of a path, not a suffix; it shares the entry of files
    // without one.
    const QString key = suffix.contains(QLatin1Char('\\')) ? QString() : suffix;
    auto &cache = caches().bySuffix;
    const auto hit = cache.constFind(key);
    if (hit != cache.constEnd()) {
        if (found)
            *found = true;
        return hit.value();
    }
    // A separate cache, so that a repeated request still reports found as false for a bundled
    // picture.
    auto &bundledCache = caches().bundledBySuffix;
    const auto bundledHit = bundledCache.constFind(key);
    if (bundledHit != bundledCache.constEnd()) {
        if (found)
            *found = false;
        return bundledHit.value();
    }
    bool fromTheme = false;
    const QIcon icon = iconForSuffix(key, &fromTheme);
    const QPixmap pixmap = icon.pixmap(kSmallIconSize, kSmallIconSize);
    // found means that the theme supplied the picture; a bundled one is returned with found set to
    // false.
    if (found)
        *found = fromTheme && !pixmap.isNull();
    // A null pixmap is not remembered, so the next request tries again.
    if (!pixmap.isNull())
        (fromTheme ? cache : bundledCache).insert(key, pixmap);
    return pixmap;
}

QPixmap gAppFolderIconPixmap(const QString &path)
{
    Q_UNUSED(path)
    QPixmap &folder = caches().folder;
    if (folder.isNull())
        folder = folderIcon().pixmap(kSmallIconSize, kSmallIconSize);
    return folder;
}

QPixmap loadIconByFileExtension(int kind, const QString &suffix, bool isFolder)
{
    const int size = kindSize(kind);
    // Any kind outside 1 to 4 leaves here, before kind - 1 is used as an index.
    if (size == 0)
        return isFolder ? gAppFolderIconPixmap(QString()) : gAppFileIconPixmap(suffix);
    // The angle brackets keep the folder entry apart from real suffixes in the same cache.
    const QString key = isFolder ? QStringLiteral("<folder>") : (suffix.isEmpty() ? QStringLiteral("noSuffix") : suffix);
    auto &cache = caches().byKind[kind - 1];
    const auto hit = cache.constFind(key);
    // copy() gives the caller pixels of its own, so painting on the result cannot reach the cached
    // picture.
    if (hit != cache.constEnd())
        return hit.value().copy();
    const QIcon icon = isFolder ? folderIcon() : iconForSuffix(suffix);
    // With kind 1, a theme whose biggest picture is 64x64 ends up at 210x210. A picture with one
    // side already at 210 is left alone.
    QPixmap pixmap = icon.isNull() ? QPixmap() : icon.pixmap(size, size);
    // Themes without large images give their biggest one; the views expect the kind's size.
    if (!pixmap.isNull() && pixmap.width() < size && pixmap.height() < size)
        pixmap = pixmap.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // Leaves before the insert, so a failure is not cached for this kind.
    if (pixmap.isNull())
        return isFolder ? gAppFolderIconPixmap(QString()) : gAppFileIconPixmap(suffix);
    cache.insert(key, pixmap);
    return pixmap.copy();
}

void gAppUseBreezeIconsWhereNoThemeIsSet()
{
    // Without a platform theme (offscreen, a bare X server, minimal desktops) Qt looks for
    // icon themes in its resources only.
    QStringList searchPaths = QIcon::themeSearchPaths();
    // The data folders go after the paths Qt already has, which keep their precedence; one already
    // listed is not added twice.
    for (const QString &dataDir : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
        const QString icons = dataDir + QStringLiteral("/icons");
        if (!searchPaths.contains(icons))
            searchPaths.append(icons);
    }
    QIcon::setThemeSearchPaths(searchPaths);
    const QString breeze = QStringLiteral("breeze");
    // With no theme at all, breeze becomes the theme itself and no fallback is needed.
    if (QIcon::themeName().isEmpty()) {
        QIcon::setThemeName(breeze);
        return;
    }
    // A desktop theme stays in charge, and breeze only fills its gaps. A fallback other than
    // hicolor was chosen on purpose by the platform or the user's setup and is kept.
    const QString fallback = QIcon::fallbackThemeName();
    if (fallback.isEmpty() || fallback == QLatin1String("hicolor"))
        QIcon::setFallbackThemeName(breeze);
}
