/*
 * Works out which client release to announce from one setting in the store, and makes the
 * installer that goes with it. configure checks the wanted map and stores it as JSON; reply and
 * installer read it back and compute the release anew at each call, so a change shows at the next
 * request. Both use the same computation, so the file name in the announced URL is the one
 * installer accepts.
 */
#include "SoftwareRelease.h"

#include "DevServerStore.h"

#include "JsonAdapter.h"

#include <QStringList>
#include <QVersionNumber>

namespace {

const QString kSettingKey = QStringLiteral("software");

// Raises the third number by one as a number, not as a digit: 2.4.9 gives 2.4.10. Parts after the
// third are dropped.
QString nextVersionText()
{
    const QVersionNumber current = QVersionNumber::fromString(QStringLiteral(VEK_VERSION_TEXT));
    return QVersionNumber(current.majorVersion(), current.minorVersion(), current.microVersion() + 1).toString();
}

QVariantMap storedSpec(DevServerStore &store)
{
    // With nothing stored the default "{}" gives an empty map, which release() takes as mode
    // "none".
    return gAppJsonParse(store.setting(kSettingKey, QStringLiteral("{}")).toUtf8()).toMap();
}

QVariantMap release(DevServerStore &store)
{
    const QVariantMap wanted = storedSpec(store);
    const QString mode = wanted.value(QStringLiteral("mode"), QStringLiteral("none")).toString();
    const bool offered = mode != QLatin1String("none");
    QVariantMap reply;
    reply.insert(QStringLiteral("version"), offered ? VEK_VERSION_CODE + 1 : VEK_VERSION_CODE);
    reply.insert(QStringLiteral("dispaly_version"), offered ? nextVersionText() : QStringLiteral(VEK_VERSION_TEXT));
    reply.insert(QStringLiteral("compellent"), mode == QLatin1String("forced"));
    // Explicit values of the admin call win over the mode's defaults.
    for (const char *key : {"version", "dispaly_version", "description", "file_name"}) {
        // Only the four listed keys are copied, so "compellent" follows the mode alone and "mode"
        // itself does not reach the client.
        const QString name = QString::fromLatin1(key);
        if (wanted.contains(name))
            reply.insert(name, wanted.value(name));
    }
    // Read after the overrides, so that the default texts follow them: a "dispaly_version" of
    // 9.9.9 gives the file name vek-setup-9.9.9.run.
    const QString shown = reply.value(QStringLiteral("dispaly_version")).toString();
    if (!reply.contains(QStringLiteral("description")))
        reply.insert(QStringLiteral("description"), QStringLiteral("书匣 %1\n- 同步更稳定\n- 修复若干问题").arg(shown));
    if (!reply.contains(QStringLiteral("file_name")))
        reply.insert(QStringLiteral("file_name"), QStringLiteral("vek-setup-%1.run").arg(shown));
    return reply;
}

} // namespace

QVariantMap SoftwareRelease::reply(DevServerStore &store, const QString &serverHost)
{
    QVariantMap reply = release(store);
    reply.insert(QStringLiteral("url"), QStringLiteral("http://%1/download/%2")
                                            .arg(serverHost, reply.value(QStringLiteral("file_name")).toString()));
    return reply;
}

bool SoftwareRelease::configure(DevServerStore &store, const QVariantMap &wanted, QString *error)
{
    const QString mode = wanted.value(QStringLiteral("mode"), QStringLiteral("none")).toString();
    if (!QStringList{QStringLiteral("none"), QStringLiteral("newer"), QStringLiteral("forced")}.contains(mode)) {
        *error = QStringLiteral("mode must be none, newer or forced");
        return false;
    }
    const QString fileName = wanted.value(QStringLiteral("file_name")).toString();
    // The name becomes the last segment of the download URL, where a separator would split it into
    // more.
    if (fileName.contains(QLatin1Char('/')) || fileName.contains(QLatin1Char('\\'))) {
        *error = QStringLiteral("file_name must be a plain file name");
        return false;
    }
    QVariantMap stored = wanted;
    // A missing mode is stored as "none" explicitly. The map is not merged with the earlier one,
    // so overrides have to be sent again with each call.
    stored.insert(QStringLiteral("mode"), mode);
    return store.setSetting(kSettingKey, QString::fromUtf8(gAppJsonSerialize(stored)));
}

QByteArray SoftwareRelease::installer(DevServerStore &store, const QString &fileName)
{
    const QVariantMap offered = release(store);
    // The empty name is refused on its own, since an empty "file_name" override would otherwise
    // match it.
    if (fileName.isEmpty() || fileName != offered.value(QStringLiteral("file_name")).toString())
        return QByteArray();
    // Large enough for a download to report progress more than once.
    QByteArray bytes = "#!/bin/sh\n# stand-in installer of vek " +
                       offered.value(QStringLiteral("dispaly_version")).toString().toUtf8() +
                       ", served by vek-devserver\nexit 0\n";
    // Fills up to 262144 bytes in total, whatever the length of the version text. The script has
    // left at "exit 0" before the filling.
    bytes.append(QByteArray(256 * 1024 - bytes.size(), '#'));
    return bytes;
}
