#include "ThumbnailReply.h"

#include "DevCall.h"
#include "DevResultCode.h"
#include "DevServerStore.h"
#include "ItemAccess.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>

#include <cstring>

namespace {

const int kDefaultEdge = 220;
const int kMaxEdge = 1024;
// Pictures larger than this are not decoded: a thumbnail is no reason to hold gigabytes.
const qint64 kMaxPixels = qint64(12000) * 12000;

QSize sizeOf(const QString &text)
{
    const QStringList parts = text.toLower().split(QLatin1Char('x'));
    bool wide = false;
    bool high = false;
    const int width = parts.value(0).toInt(&wide);
    const int height = parts.value(1).toInt(&high);
    if (parts.size() != 2 || !wide || !high || width <= 0 || height <= 0 || width > kMaxEdge || height > kMaxEdge)
        return QSize(kDefaultEdge, kDefaultEdge);
    return QSize(width, height);
}

QByteArray thumbnailPng(const QString &path, const QSize &size)
{
    QImageReader reader(path);
    const QSize original = reader.size();
    if (!reader.canRead() || !original.isValid() || qint64(original.width()) * original.height() > kMaxPixels)
        return QByteArray();
    reader.setScaledSize(original.scaled(size, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    const QImage picture = reader.read().convertToFormat(QImage::Format_ARGB32);
    if (picture.isNull())
        return QByteArray();
    // Copied row by row: the server has no GUI application, which painting would want.
    QImage square(size, QImage::Format_ARGB32);
    square.fill(Qt::transparent);
    const int left = (size.width() - qMin(picture.width(), size.width())) / 2;
    const int top = (size.height() - qMin(picture.height(), size.height())) / 2;
    const int bytes = qMin(picture.width(), size.width()) * 4;
    for (int y = 0; y < qMin(picture.height(), size.height()); ++y)
        memcpy(square.scanLine(top + y) + left * 4, picture.constScanLine(y), size_t(bytes));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    return square.save(&buffer, "PNG") ? png : QByteArray();
}

} // namespace

bool ThumbnailReply::isAsked(const DevCall &call)
{
    return call.request().query.contains(QStringLiteral("size"));
}

void ThumbnailReply::answer(DevServerStore &store, DevCall &call)
{
    const DevFile file = store.file(call.param(QStringLiteral("rid")).toLongLong());
    // A circle's thumbnail names its circle; a file a chat message carries (alone or in a folder)
    // is shown whatever circle the chat names.
    const bool inCircle = call.query(QStringLiteral("type")) == QLatin1String("2")
        && !ItemAccess::conversationCarriesFile(store, call.user(), file);
    if (!ItemAccess::canPreviewFile(store, call.user(), file) || file.version == 0
        || (inCircle && store.folder(file.folderId).circleId != call.query(QStringLiteral("circle_id")).toLongLong()))
        return call.fail(DevResultCode::NotFound, QStringLiteral("文件不存在或已被删除"));
    const QString path = store.contentPath(store.fileVersion(file.id, 0).md5);
    const QSize size = sizeOf(call.query(QStringLiteral("size")));
    // Decoding and scaling run once the server's lock is released: content files never change.
    call.response().buildLater([path, size](DevResponse &response) {
        const QByteArray png = thumbnailPng(path, size);
        if (png.isEmpty())
            return response.setError(DevResultCode::BadRequest, QStringLiteral("该文件不是图片，没有缩略图"));
        response.setBytes(png, "image/png");
    });
}
