/*
 * Walks one file through deletion and restoring, using three classes together:
 * CircleResourceListModel finds the file and its id, CircleResourceRest deletes it, and
 * RecycleResourceModel finds it in the bin and restores it. The steps build on each other, each
 * taking its id from the listing before it. The same folder model is reloaded after every change,
 * so its rows show what the server holds now.
 */
#include "CircleResourceListModel.h"
#include "CircleResourceRest.h"
#include "ItemDataRoles.h"
#include "RecycleBinTestKit.h"
#include "RecycleResourceModel.h"

#include <QSignalSpy>
#include <QtTest>

// One user's road through the disk: a file deleted from a folder of the own disk turns up in
// the own disk's bin, is restored from there and is listed in its folder again.
class TestDiskFlow : public QObject, protected RecycleBinTestKit
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init() { beginTest(); }
    void cleanup() { endTest(); }

    void deletedFileComesBackFromTheBin();

private:
    // Lists the model's folder and returns the row of the named item, -1 when absent.
    static int listAndFind(CircleResourceListModel &model, const QString &shownName);
};

namespace {

const QString FileName = QStringLiteral("风景");
const QString FileExtension = QStringLiteral("png");

} // namespace

void TestDiskFlow::initTestCase()
{
    QString error;
    QVERIFY2(_server.start(&error), qPrintable(error));
}

// Returns -2 when loading fails, so that the later comparison with -1 means "listed, and not
// there" and cannot be met by a failed load.
int TestDiskFlow::listAndFind(CircleResourceListModel &model, const QString &shownName)
{
    if (!loadAndWait(model))
        return -2;
    for (int row = 0; row < model.rowCount(); ++row) {
        if (model.index(row).data().toString().trimmed() == shownName)
            return row;
    }
    return -1;
}

void TestDiskFlow::deletedFileComesBackFromTheBin()
{
    const QString shownName = FileName + QLatin1Char('.') + FileExtension;
    CircleResourceListModel folder(false);
    folder.setMyDisk(true);
    folder.setFolderId(QStringLiteral("-1"));
    const int photosRow = listAndFind(folder, QStringLiteral("照片"));
    QVERIFY2(photosRow >= 0, "the demo's photo folder is in the own disk's root");
    // The id is read from the loaded row before the model switches from the root to the photo
    // folder.
    folder.setFolderId(folder.index(photosRow).data(ItemDataRole::CloudItemId).toString());
    int row = listAndFind(folder, shownName);
    QVERIFY2(row >= 0, "the demo's picture is in the photo folder");
    const QString fileId = folder.index(row).data(ItemDataRole::CloudItemId).toString();

    CircleResourceRest rest;
    QSignalSpy done(&rest, &CircleResourceRest::didFinished);
    QSignalSpy failed(&rest, &CircleResourceRest::didFailed);
    rest.deleteFile(fileId, QString(), true);
    // Waits for either outcome, so a refusal ends the wait at once instead of after 15 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(!done.isEmpty() || !failed.isEmpty(), 15000);
    QVERIFY(failed.isEmpty());
    QCOMPARE(listAndFind(folder, shownName), -1);

    RecycleResourceModel bin;
    QVERIFY(loadAndWait(bin));
    QString ownDiskId;
    // The bin's first load tells which disks have one; the id found here selects the own disk for
    // the second load.
    for (const QVariant &disk : bin.disks()) {
        if (disk.toMap().value(QStringLiteral("type")).toString() == QLatin1String("my_disk"))
            ownDiskId = disk.toMap().value(QStringLiteral("id")).toString();
    }
    QVERIFY2(!ownDiskId.isEmpty(), "the own disk's bin is offered");

    QVERIFY(loadAndWait(bin, ownDiskId, QStringLiteral("my_disk")));
    QString binItemId;
    for (int binRow = 0; binRow < bin.rowCount(); ++binRow) {
        const QVariantMap item = bin.itemAt(binRow);
        // The bin keeps name and extension apart, whereas the folder list shows them joined as
        // "风景.png".
        if (item.value(QStringLiteral("name")).toString() == FileName
            && item.value(QStringLiteral("ext_type")).toString() == FileExtension)
            binItemId = item.value(QStringLiteral("id")).toString();
    }
    QVERIFY2(!binItemId.isEmpty(), "the deleted file is in the own disk's bin");

    // Connected before the restore starts, so its outcome cannot be missed.
    QSignalSpy outcome(&bin, &RecycleResourceModel::recycleOperation);
    bin.restoreItem(binItemId);
    QTRY_VERIFY_WITH_TIMEOUT(!outcome.isEmpty(), 15000);
    QCOMPARE(outcome.first().at(0).toInt(), int(RecycleResourceModel::Restored));

    row = listAndFind(folder, shownName);
    QVERIFY2(row >= 0, "the restored file is listed in its folder again");
    QCOMPARE(folder.index(row).data(ItemDataRole::CloudIsFolder).toBool(), false);
}

QTEST_MAIN(TestDiskFlow)
#include "tst_diskflow.moc"
