/*
 * Plans a repeatable list of files and then puts it on disk. The plan sets only paths and sizes;
 * writing creates the files and fills in each entry's MD5, so the list can serve to check contents
 * only after a write that returned true. A text range can supply the bounds the sizes are drawn
 * from.
 */
#include "PlannedFiles.h"

#include "TransferTestKit.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringList>

#include <cmath>

namespace PlannedFiles {

QList<File> plan(int count, const std::function<QString(int)> &pathOf, SizeRange sizes)
{
    // The fixed seed gives the same sizes for the same count and bounds, so that runs can be
    // compared.
    QRandomGenerator random(15000);
    const double low = std::log2(double(sizes.smallest));
    const double high = std::log2(double(sizes.largest));
    QList<File> files;
    files.reserve(count);
    for (int i = 0; i < count; ++i) {
        File file;
        file.path = pathOf(i);
        // The exponent is what is drawn evenly: for 1 KiB to 64 KiB it runs from 10 to 16, so a
        // draw of 0.5 gives 2^13 = 8192 bytes.
        file.size = qBound(sizes.smallest, qint64(std::pow(2.0, low + (high - low) * random.generateDouble())),
                           sizes.largest);
        files.append(file);
    }
    return files;
}

namespace {

// "64", "1k", "1m": bytes, KiB or MiB; 0 when it is none of these.
qint64 parseSize(QString text)
{
    qint64 unit = 1;
    if (text.endsWith(QLatin1Char('k'), Qt::CaseInsensitive))
        unit = 1024;
    else if (text.endsWith(QLatin1Char('m'), Qt::CaseInsensitive))
        unit = 1024 * 1024;
    if (unit > 1)
        text.chop(1);
    bool isNumber = false;
    const qint64 number = text.toLongLong(&isNumber);
    return isNumber && number > 0 ? number * unit : 0;
}

} // namespace

bool parseSizeRange(const QString &text, SizeRange *sizes)
{
    const QStringList bounds = text.split(QLatin1Char('-'));
    if (bounds.size() != 2)
        return false;
    const qint64 smallest = parseSize(bounds.at(0));
    const qint64 largest = parseSize(bounds.at(1));
    // Bad text arrives here as 0 from parseSize. Equal bounds pass: "64k-64k" gives files of one
    // size.
    if (smallest <= 0 || largest < smallest)
        return false;
    *sizes = {smallest, largest};
    return true;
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
        // The time is set after the content, as writing would move it to now. ReadWrite keeps that
        // content, where WriteOnly alone would truncate it.
        if (file.md5.isEmpty() || !written.open(QIODevice::ReadWrite)
            || !written.setFileTime(aWhileAgo, QFileDevice::FileModificationTime))
            return false;
    }
    return true;
}

} // namespace PlannedFiles
