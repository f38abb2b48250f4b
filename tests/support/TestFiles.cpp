#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

QString gTestWriteFile(const QString &folder, const QString &relative, const QByteArray &content)
{
    const QString path = QDir(folder).filePath(relative);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return QString();
    return path;
}
