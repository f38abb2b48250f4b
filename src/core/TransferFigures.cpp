#include "TransferFigures.h"

#include "FormatHelpers.h"

QVariant gAppTransferProgress(qint64 size, qint64 transferred, EmptyTransferProgress empty)
{
    if (size == 0)
        return empty == EmptyTransferProgress::Full ? 100 : 0;
    QVariant value;
    if (size > 100)
        value = double(transferred) / (double(size) / 100.0);
    else
        value = transferred * 100 / size;
    // More bytes than the size (a file that grew) never shows more than full.
    if (value.toDouble() > 100)
        return 100;
    return value;
}

QString gAppTransferSpeedText(quint32 bytesPerSecond)
{
    // Below 1 KB the size text ends in "B" already.
    return QString(gAppFormatFileSize(bytesPerSecond, false, 2) + QStringLiteral("B/s"))
        .replace(QStringLiteral("BB"), QStringLiteral("B"));
}

bool gAppTakeSpeedSample(TransferSpeedSample &sample, qint64 transferred, quint32 now)
{
    if (now == sample.time || transferred <= sample.transferred)
        return false;
    const quint32 moved = quint32(transferred) - quint32(sample.transferred);
    sample.speed = (moved + sample.speed) >> 1;
    sample.time = now;
    sample.transferred = transferred;
    return true;
}
