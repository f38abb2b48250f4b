/*
 * Changes and reads one user's disk on the devserver through its admin calls. The methods that
 * alter the disk hand an operation name, a path and extra fields to change(), which sends one
 * request and turns the reply into a bool. The readers go through tree(), which fetches the whole
 * disk anew each time, so no copy is kept here and a reading taken after a change asks the server
 * again.
 */
#include "ServerFolderModifier.h"

#include "DemoAccounts.h"
#include "DevServerProcess.h"

#include <QDateTime>

namespace {

QString key(const char *name)
{
    return QString::fromLatin1(name);
}

} // namespace

ServerFolderModifier::ServerFolderModifier(DevServerProcess &server, const QString &userId)
    : _server(server)
    , _userId(userId)
{
}

// The fixed fields are inserted after the copy of more, so they win over entries of the same name
// there. A reply without a numeric result reads as 0 and so counts as refused; the server's
// message is then logged.
bool ServerFolderModifier::change(const QString &op, const QString &path, const QVariantMap &more)
{
    QVariantMap body = more;
    body.insert(key("user_id"), _userId);
    body.insert(key("op"), op);
    body.insert(key("path"), path);
    const QVariantMap reply = _server.admin(QStringLiteral("disk"), body);
    if (reply.value(key("result")).toInt() != 200) {
        qWarning().noquote() << "server" << op << path << "refused:" << reply.value(key("message")).toString();
        return false;
    }
    return true;
}

// The content travels as base64 text, so arbitrary bytes, zeros included, survive in a text field:
// "v1" is sent as "djE=".
bool ServerFolderModifier::create(const QString &path, const QByteArray &content)
{
    return change(key("create"), path, {{key("content"), QString::fromLatin1(content.toBase64())}});
}

bool ServerFolderModifier::createFolder(const QString &path)
{
    return change(key("mkdir"), path);
}

bool ServerFolderModifier::write(const QString &path, const QByteArray &content)
{
    return change(key("write"), path, {{key("content"), QString::fromLatin1(content.toBase64())}});
}

bool ServerFolderModifier::append(const QString &path, const QByteArray &content)
{
    return change(key("append"), path, {{key("content"), QString::fromLatin1(content.toBase64())}});
}

// Sends the bare new name, while move() sends the target folder; the operation decides which extra
// field goes along.
bool ServerFolderModifier::rename(const QString &path, const QString &newName)
{
    return change(key("rename"), path, {{key("name"), newName}});
}

bool ServerFolderModifier::move(const QString &path, const QString &newFolder)
{
    return change(key("move"), path, {{key("folder"), newFolder}});
}

bool ServerFolderModifier::remove(const QString &path)
{
    return change(key("remove"), path);
}

// The time is sent in whole seconds and without a zone: milliseconds are dropped, and the digits
// are those of the zone that modified itself is in.
bool ServerFolderModifier::setTime(const QString &path, const QDateTime &modified)
{
    return change(key("set_time"), path, {{key("time"), modified.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))}});
}

QVariantMap ServerFolderModifier::tree()
{
    return _server.admin(QStringLiteral("disk/tree"), {{key("user_id"), _userId}});
}

// One request per call, so keep the list when several lookups need the same state. A reply without
// items gives an empty list.
QVariantList ServerFolderModifier::items()
{
    return tree().value(key("items")).toList();
}

qint64 ServerFolderModifier::revision()
{
    return tree().value(key("revision")).toLongLong();
}

QString ServerFolderModifier::syncDiskId()
{
    return tree().value(key("sync_disk_id")).toString();
}

// Compares whole paths, case-sensitively and in the form the server lists them, with forward
// slashes and none in front; the first match wins.
QString ServerFolderModifier::remoteId(const QString &path)
{
    for (const QVariant &value : items()) {
        const QVariantMap item = value.toMap();
        if (item.value(key("path")).toString() == path)
            return item.value(key("remote_id")).toString();
    }
    return QString();
}

QStringList ServerFolderModifier::remoteState()
{
    QStringList lines;
    for (const QVariant &value : items()) {
        const QVariantMap item = value.toMap();
        // Server paths have no leading separator and use "/": "docs/plan.txt" becomes
        // "\docs\plan.txt".
        const QString itemPath = QLatin1Char('\\') + item.value(key("path")).toString().replace(QLatin1Char('/'), QLatin1Char('\\'));
        lines << (item.value(key("is_dir")).toBool()
                      ? QStringLiteral("d %1").arg(itemPath)
                      : QStringLiteral("f %1 %2 %3")
                            .arg(itemPath)
                            .arg(item.value(key("size")).toLongLong())
                            .arg(item.value(key("md5")).toString()));
    }
    // Sorting whole lines makes the result independent of the server's order and puts the folders
    // ("d") before the files ("f").
    lines.sort();
    return lines;
}

// The account's single user bears the account's own name. The id is the first of the reply's
// users, or empty when the reply lists none.
QString ServerFolderModifier::addAccount(DevServerProcess &server, const QString &username)
{
    const QVariantMap reply = server.admin(
        QStringLiteral("account"),
        {{key("username"), username},
         {key("password"), QString::fromLatin1(DemoAccounts::Password)},
         {key("users"), QVariantList{QVariantMap{{key("company_id"), QString::fromLatin1(DemoAccounts::MainCompanyId)},
                                                 {key("name"), username}}}}});
    const QStringList users = reply.value(key("users")).toStringList();
    return users.isEmpty() ? QString() : users.first();
}
