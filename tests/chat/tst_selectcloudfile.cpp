#include "SelectCloudFileDialog.h"

#include "AddressBarButton.h"
#include "AddressBarItem.h"
#include "AddressBarWidget.h"
#include "AppPaths.h"
#include "CloudResourceListModel.h"
#include "DemoAccounts.h"
#include "ItemDataRoles.h"
#include "SendToListView.h"
#include "SessionFixture.h"
#include "User.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QtTest>

#include <memory>

using namespace DemoAccounts;

namespace {

const int kWaitMs = 20000;
const QString kUid = QString::fromLatin1(DemoUserId);
const int kOwnDisk = 3;
const int kCircleDisk = 2;

QString key(const char *text)
{
    return QString::fromUtf8(text);
}

QString file(const char *name)
{
    return QStringLiteral("  ") + key(name);
}

// The picker as a user meets it: shown, its parts found by their names, its listings counted.
struct Picker
{
    explicit Picker(int diskKind = kOwnDisk, const QModelIndex &session = QModelIndex())
        : dialog(std::make_unique<SelectCloudFileDialog>(session, diskKind, nullptr))
        , list(dialog->findChild<SendToListView *>(key("_cloudListView")))
        , chosenList(dialog->findChild<SendToListView *>(key("_selectFileListView")))
        , back(dialog->findChild<QPushButton *>(key("_backButton")))
        , add(dialog->findChild<QPushButton *>(key("_addsharerButton")))
        , send(dialog->findChild<QPushButton *>(key("_sureButton")))
        , search(dialog->findChild<QLineEdit *>(key("_searchEdit")))
        , address(dialog->findChild<AddressBarWidget *>(key("_addressBarWidget")))
        , model(qobject_cast<CloudResourceListModel *>(list->model()))
        , sent(dialog.get(), &SelectCloudFileDialog::sendFolderAndFiles)
        , finished(model, &AbstractHTTPRequestItemModel::modelDidFinishLoad)
        , failed(model, &AbstractHTTPRequestItemModel::modelDidFailLoad)
    {
        dialog->show();
    }

    // Waits for the end of the count-th listing or search since the dialog was made.
    bool answered(int count)
    {
        return QTest::qWaitFor([&] { return finished.count() + failed.count() >= count; }, kWaitMs)
            && failed.isEmpty();
    }
    QStringList rows() const
    {
        QStringList names;
        for (int row = 0; row < model->rowCount(); ++row)
            names << model->index(row, 0).data().toString();
        return names;
    }
    QModelIndex row(const QString &name) const { return model->index(rows().indexOf(name), 0); }
    QStringList path() const { return address->buttonRow()->pathList(); }
    bool pathItemEnabled(int pathIndex) const
    {
        for (const AddressBarItem *item : address->buttonRow()->findChildren<AddressBarItem *>()) {
            if (item->index() == pathIndex && item->isVisible())
                return item->isEnabled();
        }
        return false;
    }
    // Return on a row, as the user opens a folder from the keyboard.
    void open(const QString &name)
    {
        const QModelIndex index = row(name);
        QVERIFY2(index.isValid(), qPrintable(name + key(" not in ") + rows().join(QLatin1Char(','))));
        list->setCurrentIndex(index);
        QTest::keyClick(list, Qt::Key_Return);
    }
    void select(const QStringList &names)
    {
        list->clearSelection();
        for (const QString &name : names) {
            const QModelIndex index = row(name);
            QVERIFY2(index.isValid(), qPrintable(name));
            list->selectionModel()->select(index, QItemSelectionModel::Select);
        }
    }
    void choose(const QStringList &names)
    {
        select(names);
        QVERIFY(add->isEnabled());
        add->click();
    }
    void searchFor(const QString &text)
    {
        search->setText(text);
        dialog->findChild<QPushButton *>(key("_searchButton"))->click();
    }
    QLabel *noResult() const
    {
        for (QLabel *label : list->findChildren<QLabel *>()) {
            if (label->text() == key("没有搜索到符合查询条件的内容"))
                return label;
        }
        return nullptr;
    }

    std::unique_ptr<SelectCloudFileDialog> dialog;
    SendToListView *list;
    SendToListView *chosenList;
    QPushButton *back;
    QPushButton *add;
    QPushButton *send;
    QLineEdit *search;
    AddressBarWidget *address;
    CloudResourceListModel *model;
    QSignalSpy sent;
    QSignalSpy finished;
    QSignalSpy failed;
};

// A label showing the title as plain text (markup in it shows as typed).
bool plainTitleLabel(QWidget *dialog, const QString &title)
{
    for (QLabel *label : dialog->findChildren<QLabel *>()) {
        if (label->text() == title && label->textFormat() == Qt::PlainText)
            return true;
    }
    return false;
}

QStringList namesOf(const QVariantList &items)
{
    QStringList names;
    for (const QVariant &item : items)
        names << item.toMap().value(key("name")).toString();
    return names;
}

} // namespace

// The chat's cloud-file picker against a devserver, signed in as demo: browsing with the
// breadcrumb the server's path rebuilds, search and locate, the chosen list and what is sent,
// and navigation while a listing is under way.
class TestSelectCloudFile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void browse();
    void searchAndLocate();
    void syncDiskCannotBeChosen();
    void chooseAndSend();
    void circleDisk();
    void returnStartsASearchKeypadEnterDoesNot();
    void navigationWhileLoading_data();
    void navigationWhileLoading();

private:
    QString addFolder(const QString &parentId, const QString &name);

    SessionFixture _fixture;
    QString _syncDiskId;
    QString _circleId;
    QHash<QString, QString> _ids;
};

void TestSelectCloudFile::initTestCase()
{
    qRegisterMetaType<HTTPErrorSP>();
    qRegisterMetaType<AbstractHTTPRequestItemModelWP>();
    QVERIFY(_fixture.startServer());
    QVERIFY(_fixture.signIn(key(DemoUser), key(Password)));
    _syncDiskId = gAppCurrentUser()->syncDiskId();
    QVERIFY(!_syncDiskId.isEmpty());
    // 同步盘/资料/2024/季度.
    _ids[key("资料")] = addFolder(_syncDiskId, key("资料"));
    _ids[key("2024")] = addFolder(_ids[key("资料")], key("2024"));
    _ids[key("季度")] = addFolder(_ids[key("2024")], key("季度"));
    const QVariantMap circle = _fixture.server().admin(
        key("circle"), {{key("name"), key("选取圈")}, {key("members"), QVariantList{kUid.toLongLong()}}});
    _circleId = circle.value(key("circle_id")).toString();
    const QString circleTop = circle.value(key("folder_id")).toString();
    QVERIFY(!_circleId.isEmpty());
    addFolder(circleTop, key("圈里的"));
    QVERIFY(!_fixture.server()
                 .admin(key("file"), {{key("folder_id"), circleTop},
                                      {key("name"), key("圈文件.txt")},
                                      {key("content_base64"), QString::fromLatin1(QByteArray("x").toBase64())}})
                 .value(key("file_id"))
                 .toString()
                 .isEmpty());
}

QString TestSelectCloudFile::addFolder(const QString &parentId, const QString &name)
{
    const QString id = _fixture.server().addFolder(parentId, name);
    [&] { QVERIFY2(!id.isEmpty(), qPrintable(name)); }();
    return id;
}

void TestSelectCloudFile::init()
{
    _fixture.server().admin(key("fault/clear"));
}

void TestSelectCloudFile::cleanup()
{
    _fixture.server().admin(key("fault/clear"));
    _fixture.server().printLogTailIfTestFailed();
}

// Into two levels and out again: the breadcrumb is the server's path of the folder shown;
// back and a breadcrumb element lead up, the back button only below the root.
void TestSelectCloudFile::browse()
{
    Picker picker;
    QVERIFY(plainTitleLabel(picker.dialog.get(), key("选择我的云盘文件")));
    QVERIFY(picker.answered(1));
    QCOMPARE(picker.path(), QStringList{key("我的云盘")});
    QVERIFY(!picker.back->isEnabled());
    QCOMPARE(picker.rows().first(), key("同步盘"));

    picker.open(key("同步盘"));
    QVERIFY(!picker.back->isEnabled()); // while the folder loads
    QVERIFY(picker.answered(2));
    picker.open(key("资料"));
    QVERIFY(picker.answered(3));
    picker.open(key("2024"));
    QVERIFY(picker.answered(4));
    QCOMPARE(picker.path(), (QStringList{key("我的云盘"), key("同步盘"), key("资料"), key("2024")}));
    QCOMPARE(picker.rows(), QStringList{key("季度")});
    QVERIFY(picker.back->isEnabled());

    picker.back->click();
    QVERIFY(picker.answered(5));
    QCOMPARE(picker.path(), (QStringList{key("我的云盘"), key("同步盘"), key("资料")}));
    QCOMPARE(picker.rows(), QStringList{key("2024")});

    emit picker.address->buttonRow()->itemBtnClicked(0);
    QVERIFY(picker.answered(6));
    QCOMPARE(picker.path(), QStringList{key("我的云盘")});
    QCOMPARE(picker.rows().first(), key("同步盘"));
    QVERIFY(!picker.back->isEnabled());
}

// A search from a sub-folder lists hits from the whole disk under root › "搜索结果", whose
// second element cannot be clicked; "定位该文件" (offered in search mode only) lists the hit's
// folder with the server's path and selects the hit; an empty result says so.
void TestSelectCloudFile::searchAndLocate()
{
    Picker picker;
    QVERIFY(picker.answered(1));
    picker.open(key("同步盘"));
    QVERIFY(picker.answered(2));
    picker.open(key("资料"));
    QVERIFY(picker.answered(3));

    // Outside search mode a row offers no menu.
    emit picker.list->showContextMenu(picker.row(key("2024")), QPoint(10, 10));
    QVERIFY(!QApplication::activePopupWidget());

    picker.searchFor(key("  季度 "));
    QVERIFY(picker.answered(4));
    QCOMPARE(picker.path(), (QStringList{key("我的云盘"), key("搜索结果")}));
    QVERIFY(picker.pathItemEnabled(0));
    QVERIFY(!picker.pathItemEnabled(1));
    const QStringList hits = picker.rows();
    QVERIFY2(hits.contains(key("季度")) && hits.contains(file("季度 报告.docx")), qPrintable(hits.join(QLatin1Char(','))));
    QVERIFY(!picker.noResult()->isVisible());

    // The menu of a hit, its one action triggered as the user picks it.
    QStringList offered;
    QTimer::singleShot(0, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction *action : menu->actions())
            offered << action->text();
        menu->actions().first()->trigger();
        menu->close();
    });
    emit picker.list->showContextMenu(picker.row(file("季度 报告.docx")), QPoint(10, 10));
    QCOMPARE(offered, QStringList{key("定位该文件")});
    QVERIFY(picker.answered(5));
    QCOMPARE(picker.path(), (QStringList{key("我的云盘"), key("同步盘"), key("工作资料")}));
    const QModelIndex located = picker.row(file("季度 报告.docx"));
    QVERIFY(located.isValid());
    QCOMPARE(picker.list->currentIndex(), located);
    QVERIFY(picker.list->selectionModel()->isSelected(located));
    QVERIFY(picker.back->isEnabled());

    picker.searchFor(key("没有这样的名字"));
    QVERIFY(picker.answered(6));
    QCOMPARE(picker.model->rowCount(), 0);
    QVERIFY(picker.noResult()->isVisible());
    // The clear button goes back to the root.
    picker.dialog->findChild<QPushButton *>(key("_closeButton"))->click();
    QVERIFY(picker.answered(7));
    QVERIFY(!picker.noResult()->isVisible());
    QCOMPARE(picker.path(), QStringList{key("我的云盘")});
    QVERIFY(picker.search->text().isEmpty());
}

// The sync disk is browsed into but never chosen, alone or with other rows.
void TestSelectCloudFile::syncDiskCannotBeChosen()
{
    Picker picker;
    QVERIFY(picker.answered(1));
    QVERIFY(!picker.add->isEnabled());
    picker.select({key("同步盘")});
    QVERIFY(!picker.add->isEnabled());
    picker.select({key("个人资料")});
    QVERIFY(picker.add->isEnabled());
    picker.select({key("个人资料"), key("同步盘")});
    QVERIFY(!picker.add->isEnabled());
}

// Items chosen in different folders and in a search stay chosen, each once, and are sent in
// the order chosen with the disk kind; "发送" closes the picker.
void TestSelectCloudFile::chooseAndSend()
{
    Picker picker;
    QVERIFY(picker.answered(1));
    QVERIFY(!picker.send->isEnabled());
    picker.choose({key("个人资料")});
    QVERIFY(picker.send->isEnabled());
    QVERIFY(picker.list->selectionModel()->selectedIndexes().isEmpty());
    picker.open(key("同步盘"));
    QVERIFY(picker.answered(2));
    picker.choose({file("风景.png"), key("资料")});
    picker.searchFor(key("季度"));
    QVERIFY(picker.answered(3));
    picker.choose({key("季度"), file("季度 报告.docx")});
    picker.open(key("季度")); // from the search result into the hit
    QVERIFY(picker.answered(4));
    QCOMPARE(picker.path(), (QStringList{key("我的云盘"), key("同步盘"), key("资料"), key("2024"), key("季度")}));
    emit picker.address->buttonRow()->itemBtnClicked(3);
    QVERIFY(picker.answered(5));
    picker.choose({key("季度")}); // chosen already

    // A chosen item taken out again.
    CloudResourceListModel *chosen = qobject_cast<CloudResourceListModel *>(picker.chosenList->model());
    QCOMPARE(chosen->rowCount(), 5);
    const QModelIndex report = chosen->index(4, 0);
    QCOMPARE(report.data().toString(), file("季度 报告.docx"));
    picker.chosenList->selectionModel()->select(report, QItemSelectionModel::Select);
    auto *remove = picker.dialog->findChild<QPushButton *>(key("_subsharerButton"));
    QVERIFY(remove->isEnabled());
    remove->click();

    picker.send->click();
    QCOMPARE(picker.sent.count(), 1);
    const QVariantList sent = picker.sent.first();
    QCOMPARE(sent.at(0).toInt(), kOwnDisk);
    QCOMPARE(namesOf(sent.at(1).toList()), (QStringList{key("个人资料"), key("资料"), key("季度")}));
    QCOMPARE(namesOf(sent.at(2).toList()), QStringList{key("风景")});
    const QVariantMap picture = sent.at(2).toList().first().toMap();
    QCOMPARE(picture.value(key("ext_type")).toString(), key("png"));
    QVERIFY(!picture.value(key("remote_id")).toString().isEmpty());
    QVERIFY(!picker.dialog->isVisible());
}

// A circle's picker: titled after the circle, whose name is text, rooted at the circle's name;
// it sends disk kind 2 with the circle's item ids.
void TestSelectCloudFile::circleDisk()
{
    QStandardItemModel sessions;
    auto *session = new QStandardItem;
    const QString circleName = key("<i>圈</i>");
    session->setData(QVariantMap{{key("circle_id"), _circleId}, {key("circle_name"), circleName}}, ItemDataRole::RowMap);
    sessions.appendRow(session);
    Picker picker(kCircleDisk, sessions.index(0, 0));
    QVERIFY(plainTitleLabel(picker.dialog.get(), key("选择%1文件").arg(circleName)));
    QVERIFY(picker.answered(1));
    QCOMPARE(picker.path(), QStringList{circleName});
    QCOMPARE(picker.rows(), (QStringList{key("圈里的"), file("圈文件.txt")}));
    picker.choose({file("圈文件.txt")});
    picker.searchFor(key("圈里"));
    QVERIFY(picker.answered(2));
    QCOMPARE(picker.rows(), QStringList{key("圈里的")});
    QCOMPARE(picker.path(), (QStringList{circleName, key("搜索结果")}));
    picker.choose({key("圈里的")});
    picker.send->click();
    QCOMPARE(picker.sent.count(), 1);
    QCOMPARE(picker.sent.first().at(0).toInt(), kCircleDisk);
    QCOMPARE(namesOf(picker.sent.first().at(1).toList()), QStringList{key("圈里的")});
    QVERIFY(!picker.sent.first().at(2).toList().first().toMap().value(key("id")).toString().isEmpty());
}

// Releasing Return in the search box searches (a moment later); the keypad's Enter does not.
void TestSelectCloudFile::returnStartsASearchKeypadEnterDoesNot()
{
    Picker picker;
    QVERIFY(picker.answered(1));
    picker.search->setText(key("季度"));
    QTest::keyClick(picker.search, Qt::Key_Enter, Qt::KeypadModifier);
    QTest::qWait(500);
    QCOMPARE(picker.path(), QStringList{key("我的云盘")});
    QCOMPARE(picker.finished.count(), 1);
    QVERIFY(!picker.model->isLoading());
    QTest::keyClick(picker.search, Qt::Key_Return);
    QVERIFY(picker.answered(2));
    QCOMPARE(picker.path(), (QStringList{key("我的云盘"), key("搜索结果")}));
    QVERIFY(picker.rows().contains(key("季度")));
}

void TestSelectCloudFile::navigationWhileLoading_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("path");
    QTest::addColumn<QString>("shownRow");
    QTest::newRow("open another folder") << "open" << QStringList{key("我的云盘"), key("个人资料")} << key("合同");
    QTest::newRow("search") << "search" << QStringList{key("我的云盘"), key("搜索结果")} << key("季度");
    QTest::newRow("clear the search: the root") << "clear" << QStringList{key("我的云盘")} << key("同步盘");
}

// While the server holds a listing back the user moves on: the held-back listing is dropped,
// and the rows and the breadcrumb belong to where the user went, also after its reply's time.
void TestSelectCloudFile::navigationWhileLoading()
{
    QFETCH(QString, action);
    QFETCH(QStringList, path);
    QFETCH(QString, shownRow);
    const int delayMs = 2000;
    Picker picker;
    QVERIFY(picker.answered(1));
    QVERIFY(_fixture.server()
                .admin(key("fault"), {{key("path"), QStringLiteral("/pda/%1/my_disk/%2").arg(kUid, _syncDiskId)},
                                      {key("method"), key("GET")},
                                      {key("delay_ms"), delayMs},
                                      {key("times"), 1}})
                .contains(key("id")));
    picker.open(key("同步盘"));
    QTRY_VERIFY_WITH_TIMEOUT(picker.model->isLoading(), kWaitMs);
    if (action == QLatin1String("open"))
        picker.open(key("个人资料")); // a row of the root, still on screen
    else if (action == QLatin1String("search"))
        picker.searchFor(key("季度"));
    else
        picker.dialog->findChild<QPushButton *>(key("_closeButton"))->click();
    QVERIFY(picker.answered(2));
    QTest::qWait(delayMs + 500); // the held-back reply would have come by now
    QCOMPARE(picker.finished.count(), 2);
    QCOMPARE(picker.path(), path);
    QVERIFY2(picker.rows().contains(shownRow), qPrintable(picker.rows().join(QLatin1Char(','))));
    QVERIFY(!picker.rows().contains(key("工作资料")));
    QVERIFY(picker.address->isEnabled());
}

QTEST_MAIN(TestSelectCloudFile)
#include "tst_selectcloudfile.moc"
