#include "NewFileTemplates.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMimeDatabase>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Outside the anonymous namespace: Q_INIT_RESOURCE declares the initialiser where it is used.
// The documents are compiled into this static library; naming the initialiser keeps the
// linker from dropping them.
static void initNewFileResources()
{
    static const bool done = [] {
        Q_INIT_RESOURCE(newfile);
        return true;
    }();
    Q_UNUSED(done)
}

namespace {

// The types the "New" menus offer, compared in lower case.
const QStringList &newFileTypes()
{
    static const QStringList types =
        QStringLiteral(".xls/.xlsx/.ppt/.pptx/.doc/.docx/.txt/.rar/.zip/.7z").split(QLatin1Char('/'));
    return types;
}

// Offered without a template file, in this order.
const char *const kBuiltInTypes[] = {".docx", ".xlsx", ".pptx", ".txt", ".zip"};
// Those that start from a document of their own; the rest start empty.
const char *const kBuiltInDocuments[] = {".docx", ".xlsx", ".pptx", ".zip"};

// The text from the name's last "." on; empty when it has none.
QString extensionOf(const QString &fileName)
{
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : fileName.mid(dot);
}

bool isExtension(const QString &extension)
{
    return extension.size() > 1 && extension.startsWith(QLatin1Char('.')) && !extension.contains(QLatin1Char('/'));
}

// The folder of an XDG_TEMPLATES_DIR line as xdg-user-dirs writes it: "$HOME" or "$HOME/…"
// or an absolute path, in double quotes, "\" taking the next character as it is. Null for
// any other line.
QString templatesDirOfLine(QString line)
{
    const QLatin1String key("XDG_TEMPLATES_DIR");
    if (!line.startsWith(key))
        return QString();
    line = line.mid(key.size()).trimmed();
    if (!line.startsWith(QLatin1Char('=')))
        return QString();
    line = line.mid(1).trimmed();
    if (!line.startsWith(QLatin1Char('"')))
        return QString();
    line.remove(0, 1);
    QString folder;
    const QLatin1String home("$HOME");
    if (line.startsWith(home) && (line.size() == home.size() || line.at(home.size()) == QLatin1Char('/')
                                  || line.at(home.size()) == QLatin1Char('"'))) {
        folder = QDir::homePath();
        line.remove(0, home.size());
    } else if (!line.startsWith(QLatin1Char('/'))) {
        return QString();
    }
    for (int i = 0; i < line.size(); ++i) {
        QChar c = line.at(i);
        if (c == QLatin1Char('"'))
            return folder;
        if (c == QLatin1Char('\\') && i + 1 < line.size())
            c = line.at(++i);
        folder += c;
    }
    return QString(); // the quote is never closed
}

// The folder user-dirs.dirs names for templates; null when it names none.
QString configuredTemplatesDir()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!QDir::isAbsolutePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    QFile file(config + QStringLiteral("/user-dirs.dirs"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    QString folder;
    while (!file.atEnd()) {
        const QString lineFolder = templatesDirOfLine(QString::fromUtf8(file.readLine()).trimmed());
        if (!lineFolder.isNull())
            folder = lineFolder; // the file is shell syntax: the last setting counts
    }
    return folder;
}

// The Templates folder's files in name order; hidden files, sub-folders and anything that
// is not a plain file (or a link to one) are left out.
QFileInfoList templateFiles()
{
    const QString folder = NewFileTemplates::templatesFolder();
    if (folder.isEmpty())
        return {};
    return QDir(folder).entryInfoList(QDir::Files, QDir::Name);
}

// The resource a type without a template starts from; empty for types that start empty.
QString builtInDocument(const QString &extension)
{
    const QString lower = extension.toLower();
    for (const char *type : kBuiltInDocuments) {
        if (lower == QLatin1String(type))
            return QStringLiteral(":/newfile/empty") + lower;
    }
    return QString();
}

// Opens a template for a plain read only: whatever stands in its place that is not a regular
// file (a fifo, a device, also behind a link) is refused without being read or waited on.
bool openPlainFile(const QString &path, QFile &file)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)
        || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

// Opens what the new file is copied from, if anything: the folder's template, else the
// built-in document. False when there is one and it cannot be opened.
bool openSource(const QString &extension, QFile &source)
{
    const QString folderTemplate = NewFileTemplates::templateFile(extension);
    if (!folderTemplate.isEmpty())
        return openPlainFile(folderTemplate, source);
    const QString builtIn = builtInDocument(extension);
    if (builtIn.isEmpty())
        return true;
    initNewFileResources();
    source.setFileName(builtIn);
    return source.open(QIODevice::ReadOnly);
}

bool copyAll(QFile &source, QFile &target)
{
    char buffer[64 * 1024];
    for (;;) {
        const qint64 size = source.read(buffer, sizeof buffer);
        if (size == 0)
            return true;
        if (size < 0 || target.write(buffer, size) != size)
            return false;
    }
}

// Whether anything, even a dangling link, has the name.
bool nameTaken(const QByteArray &path)
{
    struct stat status {};
    return ::lstat(path.constData(), &status) == 0 || errno != ENOENT;
}

// Gives the finished file its name without ever replacing what is there. Where the file
// system has neither a no-replace rename nor hard links, a rename after a look is the best
// left.
bool takeName(const QByteArray &part, const QByteArray &target, bool &partMoved)
{
    partMoved = false;
    if (::renameat2(AT_FDCWD, part.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0) {
        partMoved = true;
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    if (::link(part.constData(), target.constData()) == 0)
        return true;
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS)
        return false;
    if (nameTaken(target) || ::rename(part.constData(), target.constData()) != 0)
        return false;
    partMoved = true;
    return true;
}

// The new file while it is written: a hidden name of the target's folder (so the last step
// is a rename within one file system), made with the usual rights for new files, and gone
// again unless it was given the target's name.
class PartFile
{
public:
    explicit PartFile(const QString &folder)
    {
        for (int attempt = 0; attempt < 3 && !_created; ++attempt) {
            _file.setFileName(QStringLiteral("%1/.vek-new-%2")
                                  .arg(folder)
                                  .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0')));
            _created = _file.open(QIODevice::WriteOnly | QIODevice::NewOnly);
        }
    }
    ~PartFile()
    {
        if (_created && !_moved)
            _file.remove();
    }
    PartFile(const PartFile &) = delete;
    PartFile &operator=(const PartFile &) = delete;

    bool isCreated() const { return _created; }
    QFile &file() { return _file; }

    // Puts the written file in place at target.
    bool finishAs(const QString &target)
    {
        if (!_file.flush() || ::fdatasync(_file.handle()) != 0)
            return false;
        _file.close();
        if (_file.error() != QFileDevice::NoError)
            return false;
        return takeName(QFile::encodeName(_file.fileName()), QFile::encodeName(target), _moved);
    }

private:
    QFile _file;
    bool _created = false;
    bool _moved = false;
};

bool writeNewFile(const QString &extension, const QString &target)
{
    if (nameTaken(QFile::encodeName(target)))
        return false;
    QFile source;
    if (!openSource(extension, source))
        return false;
    PartFile part(QFileInfo(target).absolutePath());
    if (!part.isCreated())
        return false;
    if (source.isOpen() && !copyAll(source, part.file()))
        return false;
    return part.finishAs(target);
}

} // namespace

QString NewFileTemplates::templatesFolder()
{
    const QString configured = configuredTemplatesDir();
    if (configured.isNull())
        return QDir::homePath() + QStringLiteral("/Templates");
    // xdg-user-dirs points a folder the user turned off at the home folder itself.
    const QString folder = QDir::cleanPath(configured);
    return folder == QDir::cleanPath(QDir::homePath()) ? QString() : folder;
}

QStringList NewFileTemplates::types()
{
    QStringList types;
    for (const QFileInfo &file : templateFiles()) {
        const QString extension = extensionOf(file.fileName());
        if (newFileTypes().contains(extension.toLower()))
            types.append(extension);
    }
    const QStringList fromFolder = types;
    for (const char *builtIn : kBuiltInTypes) {
        const QString extension = QLatin1String(builtIn);
        if (!fromFolder.contains(extension, Qt::CaseInsensitive))
            types.append(extension);
    }
    return types;
}

QString NewFileTemplates::displayName(const QString &extension)
{
    if (extension.compare(QLatin1String(".txt"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("文本文档");
    if (!isExtension(extension))
        return QString();
    const QMimeType type =
        QMimeDatabase().mimeTypeForFile(QStringLiteral("new") + extension, QMimeDatabase::MatchExtension);
    if (type.isDefault())
        return QString();
    // The client speaks Chinese whatever the session's language: the comment is read in it.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    const QString comment = type.comment();
    QLocale::setDefault(previous);
    return comment;
}

QString NewFileTemplates::templateFile(const QString &extension)
{
    if (!isExtension(extension))
        return QString();
    const QFileInfoList files = templateFiles();
    for (const Qt::CaseSensitivity sensitivity : {Qt::CaseSensitive, Qt::CaseInsensitive}) {
        for (const QFileInfo &file : files) {
            if (extensionOf(file.fileName()).compare(extension, sensitivity) == 0)
                return file.absoluteFilePath();
        }
    }
    return QString();
}

bool NewFileTemplates::createFile(const QString &extension, const QString &target)
{
    if (writeNewFile(extension, target))
        return true;
    qWarning().noquote() << QStringLiteral("create %1 failed").arg(target);
    return false;
}

QStringList GetShellNew()
{
    return NewFileTemplates::types();
}
