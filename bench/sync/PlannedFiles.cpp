#include "PlannedFiles.h"

#include "TransferTestKit.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cmath>

namespace PlannedFiles {

QList<File> plan(int count, const std::function<QString(int)> &pathOf)
{
    QRandomGenerator random(15000);
    const double low = std::log2(double(Smallest));
    const double high = std::log2(double(Largest));
    QList<File> files;
    files.reserve(count);
    for (int i = 0; i < count; ++i) {
        File file;
        file.path = pathOf(i);
        file.size = qBound(Smallest, qint64(std::pow(2.0, low + (high - low) * random.generateDouble())), Largest);
        files.append(file);
    }
    return files;
}

qint64 totalBytes(const QList<File> &files)
{
    qint64 total = 0;
    for (const File &file : files)
        total += file.size;
    return total;
}

bool write(const QString &root, QList<File> &files, quint32 seedBase)
{
    const QDateTime aWhileAgo = QDateTime::currentDateTime().addSecs(-60);
    QString madeFolder;
    for (int i = 0; i < files.size(); ++i) {
        File &file = files[i];
        const QString path = root + QLatin1Char('/') + file.path;
        const QString folder = QFileInfo(path).path();
        if (folder != madeFolder && !QDir().mkpath(folder))
            return false;
        madeFolder = folder;
        file.md5 = TransferFiles::write(path, file.size, seedBase + quint32(i));
        QFile written(path);
        if (file.md5.isEmpty() || !written.open(QIODevice::ReadWrite)
            || !written.setFileTime(aWhileAgo, QFileDevice::FileModificationTime))
            return false;
    }
    return true;
}

} // namespace PlannedFiles
