#pragma once

#include <QPixmap>
#include <QString>
#include <QVariant>

// "1.5M", "1023B", "2G": the size text of every file list and transfer view.
QString gAppFormatFileSize(qint64 bytes, bool wholeGigabytes = false, int precision = 2);

// The request path of a user's or group's photo; null when there is no stamp and
// nullWithoutStamp is set.
QString gAppPhotoUrl(int objectType, const QString &objectId, int size, const QString &photoStamp,
                     bool nullWithoutStamp = false);

QPixmap gAppDefaultUserPixmap();
QPixmap gAppDefaultCompanyPixmap();
QPixmap gAppDefaultGroupPixmap();
// A new QPixmap of ":/images/im/discussion.png": the picture of a discussion.
QPixmap gAppDefaultDiscussionPixmap();

// Sort orders of server records (maps): by "name" in GBK byte order ignoring letter case,
// and by "create_time" as text.
bool gAppLessByName(const QVariant &left, const QVariant &right);
bool gAppLessByCreateTime(const QVariant &left, const QVariant &right);

// A copy in which every text, also inside lists and maps at any depth, is percent-decoded
// as UTF-8.
QVariant gAppPercentDecodeVariant(const QVariant &value);
