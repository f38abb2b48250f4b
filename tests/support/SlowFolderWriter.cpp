/*
 * Fills a folder under a temporary name on its own thread and renames it at the end, stopping at
 * the first step that fails. fileNames() and contentOf() define names and contents for both run()
 * and expectedEntries(), so what is written and what is expected cannot drift apart.
 */
#include "SlowFolderWriter.h"

#include <QDir>
#include <QFile>

SlowFolderWriter::SlowFolderWriter(const QString &parent, const QString &temporaryName, const QString &finalName,
                                   int files, int intervalMs)
    : _parent(QDir::cleanPath(parent))
    , _temporaryName(temporaryName)
    , _finalName(finalName)
    , _files(files)
    , _intervalMs(intervalMs)
{
}

// run() reads the members, so the thread has to end before they are destroyed.
SlowFolderWriter::~SlowFolderWriter()
{
    wait();
}

QStringList SlowFolderWriter::fileNames() const
{
    QStringList names;
    // Numbers are padded to two digits, 1 giving "01"; from 100 on they simply grow longer.
    for (int i = 1; i <= _files; ++i)
        names << QStringLiteral("文件%1.txt").arg(i, 2, 10, QLatin1Char('0'));
    return names;
}

QByteArray SlowFolderWriter::contentOf(const QString &fileName)
{
    return "written slowly into " + fileName.toUtf8();
}

QStringList SlowFolderWriter::expectedEntries() const
{
    QStringList entries{_finalName + QLatin1Char('/')};
    for (const QString &name : fileNames())
        entries << _finalName + QLatin1Char('/') + name + QLatin1Char('=') + QString::fromUtf8(contentOf(name));
    return entries;
}

bool SlowFolderWriter::writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size()
        && file.flush();
}

void SlowFolderWriter::run()
{
    const QString temporary = _parent + QLatin1Char('/') + _temporaryName;
    if (!QDir().mkdir(temporary))
        return;
    // As a shell loop writes them: a file, then the interval, also after the last one.
    for (const QString &name : fileNames()) {
        if (!writeFile(temporary + QLatin1Char('/') + name, contentOf(name)))
            return;
        QThread::msleep(_intervalMs);
    }
    // The flag is set here alone, so an early return above leaves it false.
    _succeeded.store(QDir().rename(temporary, _parent + QLatin1Char('/') + _finalName));
}
