#pragma once

#include "DemoAccounts.h"
#include "DiskTestKit.h"
#include "RecycleResourceModel.h"

#include <QDialog>
#include <QLabel>
#include <QSignalSpy>
#include <QUrl>
#include <QtTest>

// What the recycle bin tests share on top of DiskTestKit: loading the model to its answer,
// the demo user's disks as the server lists them, replies forced by the devserver, and items
// put into a bin.
class RecycleBinTestKit : protected DiskTestKit
{
protected:
    using DiskTestKit::loadAndWait;
    // Loads and waits for the answer; false when the model reported a failure.
    static bool loadAndWait(RecycleResourceModel &model, const QString &diskId = QString(),
                            const QString &diskKind = QString())
    {
        QSignalSpy finished(&model, &AbstractHTTPRequestItemModel::modelDidFinishLoad);
        QSignalSpy failed(&model, &AbstractHTTPRequestItemModel::modelDidFailLoad);
        model.load(8, diskId, diskKind);
        [&] { QTRY_VERIFY_WITH_TIMEOUT(finished.count() + failed.count() >= 1, 20000); }();
        return finished.count() == 1 && failed.count() == 0;
    }

    // The disk record of that (decoded) name in the user's list of bins.
    QVariantMap diskNamed(const QString &name)
    {
        const QVariantList disks =
            signedGet(QStringLiteral("/pda/%1/recycle/workspace").arg(uid())).value(QStringLiteral("disks")).toList();
        for (const QVariant &disk : disks) {
            if (QUrl::fromPercentEncoding(disk.toMap().value(QStringLiteral("name")).toByteArray()) == name)
                return disk.toMap();
        }
        return {};
    }

    QVariantMap ownDisk() { return diskNamed(QStringLiteral("我的云盘")); }

    // The devserver answers the next listings of disks with these records only.
    void forceDisks(const QVariantList &disks)
    {
        _server.admin(QStringLiteral("fault"), {{QStringLiteral("path"), QStringLiteral("/pda/%1/recycle/workspace").arg(uid())},
                                                {QStringLiteral("result"), 200},
                                                {QStringLiteral("fields"), QVariantMap{{QStringLiteral("disks"), disks}}}});
    }

    static QVariantMap diskRecord(const QString &id, const QString &name, const QString &type, bool mayEmpty)
    {
        return {{QStringLiteral("id"), id},
                {QStringLiteral("name"), QString::fromLatin1(QUrl::toPercentEncoding(name))},
                {QStringLiteral("type"), type},
                {QStringLiteral("has_permission"), mayEmpty}};
    }

    // Makes a file in the top folder of the own disk and deletes it, so that it lies in the
    // own disk's bin; returns its id in the bin.
    QString putInOwnBin(const QString &fileName)
    {
        const QString diskId = ownDisk().value(QStringLiteral("id")).toString();
        const QString fileId = _server.admin(QStringLiteral("file"), {{QStringLiteral("folder_id"), diskId},
                                                                      {QStringLiteral("name"), fileName},
                                                                      {QStringLiteral("content"), fileName}})
                                   .value(QStringLiteral("file_id"))
                                   .toString();
        if (fileId.isEmpty())
            return QString();
        _server.signedJson("DELETE", QStringLiteral("/pda/%1/file/%2?revision=").arg(uid(), fileId), {},
                           QString::fromLatin1(DemoAccounts::DemoUser), QString::fromLatin1(DemoAccounts::Password),
                           QString::fromLatin1(DemoAccounts::MainCompanyId));
        return binEntryNamed(diskId, fileName);
    }

    // The items in the bin of that disk of the own kind, as the server lists them.
    QVariantList binItems(const QString &diskId)
    {
        return signedGet(QStringLiteral("/pda/%1/recycle/%2?disk_type=0").arg(uid(), diskId))
            .value(QStringLiteral("recycle_bin_datas"))
            .toList();
    }

    // The bin id of the item whose name with extension is given, in the bin of that disk.
    QString binEntryNamed(const QString &diskId, const QString &fileName)
    {
        for (const QVariant &value : binItems(diskId)) {
            const QVariantMap item = value.toMap();
            QString name = item.value(QStringLiteral("name")).toString();
            if (!item.value(QStringLiteral("ext_type")).toString().isEmpty())
                name += QLatin1Char('.') + item.value(QStringLiteral("ext_type")).toString();
            if (name == fileName)
                return item.value(QStringLiteral("id")).toString();
        }
        return QString();
    }

    // The text a message box shows (its selectable label).
    static QString boxText(QDialog *box)
    {
        for (QLabel *label : box->findChildren<QLabel *>()) {
            if (label->textInteractionFlags() & Qt::TextSelectableByMouse)
                return label->text();
        }
        return QString();
    }
};
