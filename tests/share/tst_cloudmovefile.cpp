/*
 * Drives the folder picker and its list model against a local server and checks what a user would
 * see and what the dialog emits. Picker wraps the dialog with its child widgets and signal spies,
 * so a test presses rows and counts listings through one object. Replies come from the server's
 * own demo data unless fault() has put a rule in their way, and such a rule has to be in place
 * before the listing it shapes is started. The server, the sign-in and the sync disk's id are
 * shared by the whole run, while rules are cleared around each test.
 */
#include "CloudMoveFileDialog.h"
#include "CloudMoveFileModel.h"

#include "AddressBarButton.h"
#include "AddressBarWidget.h"
#include "AppPaths.h"
#include "DemoAccounts.h"
#include "DialogAutoAnswer.h"
#include "ItemDataRoles.h"
#include "SendToListView.h"
#include "SessionFixture.h"
#include "User.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace DemoAccounts;

namespace {

// An upper limit, not a delay: the waits end as soon as their condition holds, so a generous value
// costs time only when a test fails.
const int kWaitMs = 20000;
const QString kUid = QString::fromLatin1(DemoUserId);

// Decodes as UTF-8, so the Chinese names come through intact. Used for values and names as well as
// for map keys.
QString key(const char *text)
{
    return QString::fromUtf8(text);
}

// The path on which the server lists one folder's content; the root is "-1", giving
// "/pda/<uid>/my_disk/-1". An empty id leaves the path ending in a slash, ready for a wildcard.
// Both places are filled in one arg() call, so a percent sign in the first value is not expanded
// again.
QString folderPath(const QString &folderId)
{
    return QStringLiteral("/pda/%1/my_disk/%2").arg(kUid, folderId);
}

// One entry of a reply's "folders" list, with the two fields the tests compare.
QVariantMap folder(const QString &id, const QString &name)
{
    return {{key("remote_id"), id}, {key("name"), name}};
}

// The picker as a user meets it: shown, its parts found by their names.
struct Picker
{
    // The initialisers run in the order the members are declared: the dialog first, since the
    // lookups and the spies after it need it or its model. The spies are attached before the
    // window is shown.
    explicit Picker(const QString &objectId = key("42"), int kind = 1, bool fromShare = true)
        : dialog(std::make_unique<CloudMoveFileDialog>(objectId, kind, fromShare, nullptr))
        , list(dialog->findChild<SendToListView *>(key("_cloudListView")))
        , back(dialog->findChild<QPushButton *>(key("_backButton")))
        , sure(dialog->findChild<QPushButton *>(key("_sureButton")))
        , address(dialog->findChild<AddressBarWidget *>(key("_addressBarWidget")))
        , model(dialog->findChild<CloudMoveFileModel *>())
        , chosen(dialog.get(), &CloudMoveFileDialog::selectFolder)
        , started(model, &AbstractHTTPRequestItemModel::modelDidStartLoad) // after the root's
        , finished(model, &AbstractHTTPRequestItemModel::modelDidFinishLoad)
        , failed(model, &AbstractHTTPRequestItemModel::modelDidFailLoad)
    {
        dialog->show();
    }

    // Waits for the end of the listing count-th since the dialog was made.
    bool listed(int count)
    {
        // Counts finished and failed listings together, the root's included: after the root and
        // one opened folder the argument is 2. The second comparison makes an extra listing fail
        // the test instead of passing as "at least".
        return QTest::qWaitFor([&] { return finished.count() + failed.count() >= count; }, kWaitMs)
            && finished.count() + failed.count() == count;
    }
    QStringList rows() const
    {
        QStringList names;
        for (int row = 0; row < model->rowCount(); ++row)
            names << model->index(row, 0).data().toString();
        return names;
    }
    // The first row of that name, or -1 when there is none, so tests that use the number directly
    // check it first.
    int rowNamed(const QString &name) const { return rows().indexOf(name); }
    // A mouse press on the row, as the user opens a folder.
    void press(int row)
    {
        // The events go to the viewport, which is where an item view takes its mouse input. The
        // position comes from the current layout, so the row has to be one the list shows.
        const QRect rect = list->visualRect(model->index(row, 0));
        QTest::mousePress(list->viewport(), Qt::LeftButton, {}, rect.center());
        QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, rect.center());
    }
    QStringList path() const { return address->buttonRow()->pathList(); }
    // Argument 3 of the last selectFolder is the folder's id, after the three values the dialog
    // was made with. Empty while nothing has been chosen.
    QString chosenFolder() const { return chosen.isEmpty() ? QString() : chosen.constLast().at(3).toString(); }

    // Declared first, so it is built before and destroyed after everything below; the raw pointers
    // are into its object tree and are not deleted here.
    std::unique_ptr<CloudMoveFileDialog> dialog;
    SendToListView *list;
    QPushButton *back;
    QPushButton *sure;
    AddressBarWidget *address;
    CloudMoveFileModel *model;
    QSignalSpy chosen;
    // Does not count the root's listing, while finished and failed do: after the root and one
    // pressed row this is 1 where listed() is asked for 2.
    QSignalSpy started;
    QSignalSpy finished;
    QSignalSpy failed;
};

} // namespace

// The save-to-my-disk folder picker ("转存至") against a devserver, signed in as demo: the
// folders of his own disk, the path, the choice, and listings that fail or run late.
class TestCloudMoveFile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void chooseAtOnce();
    void navigate();
    void order_data();
    void order();
    void failedListingKeepsThePath();
    void pressesWhileLoadingDoNothing();
    void modelSwitchWhileLoading_data();
    void modelSwitchWhileLoading();

private:
    void fault(const QString &path, const QVariantMap &fields);

    SessionFixture _fixture;
    // Read from the signed-in user once, since the server decides it; tests put it into paths and
    // replies.
    QString _syncDiskId;
};

void TestCloudMoveFile::initTestCase()
{
    // A signal spy stores arguments as variants, so custom types are registered before the first
    // spy is made.
    qRegisterMetaType<HTTPErrorSP>();
    qRegisterMetaType<AbstractHTTPRequestItemModelWP>();
    // Signing in needs the running server, and the user's sync disk id needs the sign-in. If any
    // step fails, Qt Test skips the test functions.
    QVERIFY(_fixture.startServer());
    QVERIFY(_fixture.signIn(key(DemoUser), key(Password)));
    _syncDiskId = gAppCurrentUser()->syncDiskId();
    QVERIFY(!_syncDiskId.isEmpty());
}

void TestCloudMoveFile::init()
{
    _fixture.server().admin(key("fault/clear"));
}

void TestCloudMoveFile::cleanup()
{
    // Runs after a failed test too, so a delay or an error reply cannot leak into the next one.
    _fixture.server().admin(key("fault/clear"));
    _fixture.server().printLogTailIfTestFailed();
}

// Makes the server answer GETs of this path as the fields say. The id in its answer shows that the
// rule was taken. A failed check returns from this helper but not from the calling test, which
// runs on with the failure recorded.
void TestCloudMoveFile::fault(const QString &path, const QVariantMap &fields)
{
    QVariantMap rule = fields;
    rule.insert(key("path"), path);
    rule.insert(key("method"), key("GET"));
    QVERIFY(_fixture.server().admin(key("fault"), rule).contains(key("id")));
}

// "确定" chooses the root at once; the caller's values come back as given, and a second
// press before the dialog closes chooses nothing more.
void TestCloudMoveFile::chooseAtOnce()
{
    Picker picker(key("42"), 1, true);
    QCOMPARE(picker.dialog->windowTitle(), key("转存至"));
    // No listing is awaited first: the root can be chosen while its rows may still be on their
    // way.
    picker.sure->click();
    picker.sure->click();
    QCOMPARE(picker.chosen.count(), 1);
    QCOMPARE(picker.chosen.first(), (QVariantList{key("42"), 1, true, key("-1")}));
    QTRY_VERIFY_WITH_TIMEOUT(!picker.dialog->isVisible(), kWaitMs);
    // Counted again after the window has gone, to catch a signal that came late.
    QCOMPARE(picker.chosen.count(), 1);
}

// Open folders by pressing rows, go back, and jump to the root through the address bar.
void TestCloudMoveFile::navigate()
{
    Picker picker;
    QVERIFY(picker.listed(1));
    QVERIFY(!picker.back->isEnabled());
    const int syncDisk = picker.rowNamed(key("同步盘"));
    QVERIFY2(syncDisk >= 0, qPrintable(picker.rows().join(QLatin1Char(','))));
    QCOMPARE(picker.model->index(syncDisk, 0).data(ItemDataRole::RowId).toString(), _syncDiskId);

    picker.press(syncDisk);
    QVERIFY(!picker.back->isEnabled()); // while the folder loads
    QVERIFY(picker.listed(2));
    QCOMPARE(picker.path(), (QStringList{key("我的云盘"), key("同步盘")}));
    QVERIFY(picker.back->isEnabled());
    const QStringList syncDiskRows = picker.rows();
    QVERIFY2(syncDiskRows.contains(key("工作资料")) && syncDiskRows.contains(key("照片")),
             qPrintable(syncDiskRows.join(QLatin1Char(','))));
    // The dot stands for a file extension here, so the demo folders must have names without one.
    for (const QString &name : syncDiskRows)
        QVERIFY2(!name.contains(QLatin1Char('.')), qPrintable(name)); // folders only

    picker.press(picker.rowNamed(key("工作资料")));
    QVERIFY(picker.listed(3));
    QCOMPARE(picker.path(), (QStringList{key("我的云盘"), key("同步盘"), key("工作资料")}));
    QVERIFY2(picker.rows().contains(key("2026 项目")), qPrintable(picker.rows().join(QLatin1Char(','))));

    // Going back asks the server again, hence a fourth listing, and must end with the same rows in
    // the same order.
    picker.back->click();
    QVERIFY(picker.listed(4));
    QCOMPARE(picker.rows(), syncDiskRows);
    QCOMPARE(picker.path(), (QStringList{key("我的云盘"), key("同步盘")}));

    picker.press(picker.rowNamed(key("工作资料")));
    QVERIFY(picker.listed(5));
    // Stands for a click on the first button of the path. From three levels deep it goes straight
    // to the root, with one listing rather than one per level.
    emit picker.address->buttonRow()->itemBtnClicked(0);
    QVERIFY(picker.listed(6));
    QCOMPARE(picker.path(), QStringList{key("我的云盘")});
    QCOMPARE(picker.rowNamed(key("同步盘")), syncDisk);
    QVERIFY(!picker.back->isEnabled());
    QVERIFY(picker.address->isEnabled());

    picker.sure->click();
    QCOMPARE(picker.chosenFolder(), key("-1"));
}

void TestCloudMoveFile::order_data()
{
    QTest::addColumn<QVariantMap>("reply"); // "{sync}": the sync disk's id
    QTest::addColumn<QStringList>("expected");
    // The sync disk stands second in the reply and its Chinese name would sort after both letters
    // by code point, so its first place can come only from its id.
    QTest::newRow("the sync disk first, whatever its name")
        << QVariantMap{{key("my_disk"), QVariantMap{{key("folders"), QVariantList{folder(key("9001"), key("b")),
                                                                                   folder(key("{sync}"), key("同步盘")),
                                                                                   folder(key("9002"), key("A"))}}}}}
        << QStringList{key("同步盘"), key("A"), key("b")};
    QTest::newRow("without a sync disk: name order, case ignored")
        << QVariantMap{{key("my_disk"), QVariantMap{{key("folders"), QVariantList{folder(key("9001"), key("b")),
                                                                                   folder(key("9002"), key("A"))}}}}}
        << QStringList{key("A"), key("b")};
    // Folders at the top level of the reply do not count as rows, yet the load still has to end,
    // as listed(1) requires.
    QTest::newRow("a reply without my_disk: no rows") << QVariantMap{{key("folders"), QVariantList{folder(key("9"), key("x"))}}}
                                                      << QStringList();
}

void TestCloudMoveFile::order()
{
    QFETCH(QVariantMap, reply);
    QFETCH(QStringList, expected);
    // The sync disk's id is known only now.
    QVariantMap disk = reply.value(key("my_disk")).toMap();
    QVariantList folders = disk.value(key("folders")).toList();
    for (QVariant &entry : folders) {
        QVariantMap map = entry.toMap();
        if (map.value(key("remote_id")) == key("{sync}"))
            map.insert(key("remote_id"), _syncDiskId);
        // The map is a copy of what the variant holds, so the change has to be written back here,
        // and likewise into the list's parent and the reply below.
        entry = map;
    }
    // Without this condition the row that lacks my_disk would be given one and lose its point.
    if (reply.contains(key("my_disk"))) {
        disk.insert(key("folders"), folders);
        reply.insert(key("my_disk"), disk);
    }
    // Set before the picker exists, because the dialog lists the root on its own as soon as it is
    // made.
    fault(folderPath(key("-1")), {{key("result"), 200}, {key("fields"), reply}});

    Picker picker;
    QVERIFY(picker.listed(1));
    QCOMPARE(picker.rows(), expected);
    const QImage syncDiskPicture = QPixmap(key(":/images/sync/sync_disk.png")).scaled(50, 50).toImage();
    for (int row = 0; row < picker.model->rowCount(); ++row) {
        const QModelIndex index = picker.model->index(row, 0);
        const QPixmap icon = index.data(Qt::DecorationRole).value<QPixmap>();
        QCOMPARE(icon.size(), QSize(50, 50));
        // Checks both directions: the sync disk has this picture, and another folder must not have
        // it.
        QCOMPARE(icon.toImage() == syncDiskPicture, index.data(ItemDataRole::RowId).toString() == _syncDiskId);
        QCOMPARE(index.data(ItemDataRole::RowMap).toMap().value(key("name")).toString(), index.data().toString());
    }
}

// A folder that fails to open stays on the path: the error box shows the server's message,
// "确定" would choose it and back leads to its parent.
void TestCloudMoveFile::failedListingKeepsThePath()
{
    QStringList boxes;
    // The callback writes to boxes by reference, so boxes is declared first and outlives the
    // scope.
    DialogAutoAnswer::Scope user([&](QDialog *box) {
        boxes << SessionFixture::messageText(box);
        return int(QDialog::Accepted);
    });
    Picker picker;
    QVERIFY(picker.listed(1));
    // Set after the root has been listed and for one folder's path, so the press is what fails:
    // one finished and one failed listing make the two awaited next.
    fault(folderPath(_syncDiskId), {{key("result"), 5000}, {key("message"), key("文件夹打不开")}});
    picker.press(picker.rowNamed(key("同步盘")));
    QVERIFY(picker.listed(2));
    QCOMPARE(picker.failed.count(), 1);
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes.first().contains(key("文件夹打不开")), qPrintable(boxes.first()));
    QCOMPARE(picker.path(), (QStringList{key("我的云盘"), key("同步盘")}));
    QVERIFY(picker.back->isEnabled());
    QVERIFY(picker.address->isEnabled());
    picker.sure->click();
    QCOMPARE(picker.chosenFolder(), _syncDiskId);
}

// While a folder loads the rows on screen are still its parent's: pressing one opens
// nothing, so the path never names a folder the list does not show.
void TestCloudMoveFile::pressesWhileLoadingDoNothing()
{
    Picker picker;
    QVERIFY(picker.listed(1));
    picker.press(picker.rowNamed(key("同步盘")));
    QVERIFY(picker.listed(2));
    const int other = picker.rowNamed(key("照片"));
    const int work = picker.rowNamed(key("工作资料"));
    QVERIFY(other >= 0 && work >= 0);
    const QString workId = picker.model->index(work, 0).data(ItemDataRole::RowId).toString();
    QCOMPARE(picker.started.count(), 1);

    // The wildcard covers whichever folder is asked for, and times 1 spends the rule on the next
    // listing. The 1500 ms keep that load open while the second press is made.
    fault(QStringLiteral("%1*").arg(folderPath(QString())), {{key("delay_ms"), 1500}, {key("times"), 1}});
    picker.press(work);
    // Compared without waiting: the press itself has to start the load.
    QCOMPARE(picker.started.count(), 2);
    picker.press(other);
    QVERIFY(picker.listed(3));
    QCOMPARE(picker.started.count(), 2);
    QCOMPARE(picker.path(), (QStringList{key("我的云盘"), key("同步盘"), key("工作资料")}));
    QVERIFY2(picker.rows().contains(key("2026 项目")), qPrintable(picker.rows().join(QLatin1Char(','))));
    picker.sure->click();
    QCOMPARE(picker.chosenFolder(), workId);
}

void TestCloudMoveFile::modelSwitchWhileLoading_data()
{
    QTest::addColumn<QString>("second");
    QTest::addColumn<int>("starts");
    QTest::addColumn<QString>("shown"); // the one row once every reply is in
    QTest::newRow("another folder: its rows only") << "9002" << 2 << key("乙的");
    QTest::newRow("the same folder: nothing sent") << "9001" << 1 << key("甲的");
}

void TestCloudMoveFile::modelSwitchWhileLoading()
{
    QFETCH(QString, second);
    QFETCH(int, starts);
    QFETCH(QString, shown);
    const int delayMs = 1500;
    const auto listing = [](const QString &name) {
        return QVariantMap{{key("result"), 200},
                           {key("fields"), QVariantMap{{key("my_disk"), QVariantMap{{key("folders"), QVariantList{folder(key("1"), name)}}}}}}};
    };
    // The first folder's reply is late and the second's is immediate, so a late reply that was
    // still accepted would replace rows already shown.
    QVariantMap slow = listing(key("甲的"));
    slow.insert(key("delay_ms"), delayMs);
    fault(folderPath(key("9001")), slow);
    fault(folderPath(key("9002")), listing(key("乙的")));

    CloudMoveFileModel model;
    QSignalSpy started(&model, &AbstractHTTPRequestItemModel::modelDidStartLoad);
    QSignalSpy finished(&model, &AbstractHTTPRequestItemModel::modelDidFinishLoad);
    model.setFolderId(key("9001"));
    model.load(4, false);
    // No event loop runs between the two loads, so the first is still pending when the folder is
    // set again.
    model.setFolderId(second);
    model.load(4, false);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kWaitMs);
    QCOMPARE(model.index(0, 0).data().toString(), shown);
    // The first listing's reply, had it come, would have arrived by now: nothing changes.
    QTest::qWait(delayMs + 500);
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.index(0, 0).data().toString(), shown);
    // With another folder two loads start but one finishes: the one given up must not report an
    // end. With the same folder the second call joins the load already running.
    QCOMPARE(started.count(), starts);
    QCOMPARE(finished.count(), 1);
}

QTEST_MAIN(TestCloudMoveFile)
#include "tst_cloudmovefile.moc"
