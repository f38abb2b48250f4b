/*
 * Locks folders by taking away write permission or by setting chattr's immutable attribute.
 * works() tries these ways on a probe and remembers the one that stopped a removal; lock() uses
 * that way, so works() comes first. The destructor releases the folders that were locked.
 */
#include "RemovalLocks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

RemovalLocks::~RemovalLocks()
{
    for (const QString &folder : qAsConst(_locked))
        release(folder);
}

bool RemovalLocks::works(const QString &scratch)
{
    // Permissions come first: for root they can be set but the removal still succeeds, so the loop
    // goes on to the immutable attribute.
    for (const Way way : {ReadOnly, Immutable}) {
        const QString probe = scratch + QStringLiteral("/removal-probe");
        QDir().mkpath(probe);
        QFile(probe + QStringLiteral("/f")).open(QIODevice::WriteOnly);
        const bool applied = apply(probe, way);
        const bool refused = applied && !QFile::remove(probe + QStringLiteral("/f"));
        // The probe has to be released before it can be deleted.
        release(probe);
        QDir(probe).removeRecursively();
        if (refused) {
            _way = way;
            return true;
        }
    }
    return false;
}

void RemovalLocks::lock(const QString &folder)
{
    if (apply(folder, _way))
        _locked << folder;
}

bool RemovalLocks::apply(const QString &folder, Way way)
{
    const QFileDevice::Permissions readOnly = QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                                              | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
    if (way == ReadOnly)
        return QFile::setPermissions(folder, readOnly);
    return QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), folder}) == 0;
}

void RemovalLocks::release(const QString &folder)
{
    // The attribute goes first, because the permissions of an immutable folder cannot be changed.
    if (QFileInfo::exists(folder) && !QStandardPaths::findExecutable(QStringLiteral("chattr")).isEmpty())
        QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), folder});
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                      | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                      | QFileDevice::ExeOther);
}
