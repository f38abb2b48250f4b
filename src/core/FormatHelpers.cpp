/*
 * Turns raw values into what lists show and sort by: byte counts into size texts, ids into photo
 * request paths, compiled-in pictures into pixmaps, and percent-encoded server data into plain
 * text. The functions keep no state between calls beyond two static locals, the resource
 * registration and the GBK codec. The pixmap getters register the resources before they name a
 * picture.
 */
#include "FormatHelpers.h"

#include "AppPaths.h"

#include <QTextCodec>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <cstring>

// The base pictures are compiled into this static library; referencing the initialiser
// keeps the linker from dropping them.
static void initBaseResources()
{
    // The static local registers the resources once, on the first call; Q_INIT_RESOURCE must stay
    // outside any namespace to link.
    static const bool done = [] {
        Q_INIT_RESOURCE(base);
        return true;
    }();
    Q_UNUSED(done)
}

namespace {

constexpr qint64 K = 1024;
constexpr qint64 M = 1024 * K;
constexpr qint64 G = 1024 * M;

// Up to three trailing zeros, then a trailing point, are dropped: "1.50" -> "1.5", "2.00" -> "2".
QString trimmedNumber(float value, int decimals)
{
    QString text = QString::number(value, 'f', decimals);
    for (int i = 0; i < 3 && text.endsWith(QLatin1Char('0')); ++i)
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text.isEmpty() ? QStringLiteral("0") : text;
}

QByteArray gbkSortKey(const QVariant &record)
{
    // Without a GBK codec the UTF-8 bytes serve as key, so sorting still works but in another
    // order.
    static QTextCodec *const gbk = QTextCodec::codecForName("GBK");
    const QString name = record.toMap().value(QStringLiteral("name")).toString().toLower();
    return gbk ? gbk->fromUnicode(name) : name.toUtf8();
}

} // namespace

// Picks the largest unit that fits. Kilobytes are cut to whole numbers (2047 gives "1K"),
// megabytes keep up to two decimals (1572864 gives "1.5M"), and precision counts for gigabytes
// alone, where wholeGigabytes cuts 1.9 to "1G".
QString gAppFormatFileSize(qint64 bytes, bool wholeGigabytes, int precision)
{
    if (bytes < 0)
        return QStringLiteral("0B");
    if (bytes >= G) {
        const QString number = wholeGigabytes ? QString::number(bytes / G)
                                              : trimmedNumber(static_cast<float>(bytes) / float(G), precision);
        return number + QLatin1Char('G');
    }
    if (bytes >= M)
        return trimmedNumber(static_cast<float>(bytes) / float(M), 2) + QLatin1Char('M');
    if (bytes >= K)
        return QString::number(bytes / K) + QLatin1Char('K');
    return QString::number(bytes) + QLatin1Char('B');
}

QString gAppPhotoUrl(int objectType, const QString &objectId, int size, const QString &photoStamp,
                     bool nullWithoutStamp)
{
    Q_UNUSED(size)
    if (photoStamp.isEmpty() && nullWithoutStamp)
        return QString();
    // The encoded id goes in last, since a later arg() would take its "%26" for a placeholder.
    QString path = QStringLiteral("/pda/%1/photo/download?type=%2&obj_id=%3")
                       .arg(gAppCurrentUserId())
                       .arg(objectType)
                       .arg(QString::fromLatin1(QUrl::toPercentEncoding(objectId)));
    if (!photoStamp.isEmpty())
        path += QStringLiteral("&p=%1").arg(QString::fromLatin1(QUrl::toPercentEncoding(photoStamp)));
    return path;
}

QPixmap gAppDefaultUserPixmap()
{
    initBaseResources();
    return QPixmap(QStringLiteral(":/images/base/user_default_iamge_30.png"));
}

QPixmap gAppDefaultCompanyPixmap()
{
    initBaseResources();
    return QPixmap(QStringLiteral(":/images/base/company_default_iamge.png"));
}

QPixmap gAppDefaultGroupPixmap()
{
    initBaseResources();
    return QPixmap(QStringLiteral(":/images/base/group_default_iamge.png"));
}

QPixmap gAppDefaultDiscussionPixmap()
{
    initBaseResources();
    return QPixmap(QStringLiteral(":/images/im/discussion.png"));
}

bool gAppLessByName(const QVariant &left, const QVariant &right)
{
    // strcmp compares bytes as unsigned, so ASCII names come before Chinese ones; a record without
    // a name has an empty key and comes first.
    return std::strcmp(gbkSortKey(left).constData(), gbkSortKey(right).constData()) < 0;
}

bool gAppLessByCreateTime(const QVariant &left, const QVariant &right)
{
    // Text order matches time order only while the values share one fixed-width format: "9" sorts
    // after "10".
    const QString a = left.toMap().value(QStringLiteral("create_time")).toString().toLower();
    const QString b = right.toMap().value(QStringLiteral("create_time")).toString().toLower();
    return a < b;
}

// Recurses through lists and maps, decoding each text once ("%2541" becomes "%41"). Map keys stay
// as they are, and a string list comes back as a QVariantList.
QVariant gAppPercentDecodeVariant(const QVariant &value)
{
    switch (static_cast<int>(value.type())) {
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        QVariantList decoded;
        for (const QVariant &element : value.toList())
            decoded << gAppPercentDecodeVariant(element);
        return decoded;
    }
    case QMetaType::QVariantMap: {
        QVariantMap decoded;
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            decoded.insert(it.key(), gAppPercentDecodeVariant(it.value()));
        return decoded;
    }
    case QMetaType::QString:
        return QString::fromUtf8(QByteArray::fromPercentEncoding(value.toString().toUtf8()));
    default:
        return value;
    }
}
