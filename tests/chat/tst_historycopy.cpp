// The history view and its model against a devserver, as demo in his chat with 王五: "转存" of a
// history attachment puts the copy into a folder of the own disk (or tells why not, keeping the
// page), and following a search hit shows the messages around it with the hit marked.
#include "ActionResultTip.h"
#include "ChatTextBrowser.h"
#include "DemoAccounts.h"
#include "HistoryAttachmentBlock.h"
#include "HistoryModel.h"
#include "HistoryTableView.h"
#include "ItemDataRoles.h"
#include "ListingNames.h"
#include "SessionFixture.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

using namespace DemoAccounts;

namespace {

const int kWaitMs = 30000;
const QString kWang = QStringLiteral("103");

} // namespace

class TestHistoryCopy : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void copyIntoOwnDisk_data();
    void copyIntoOwnDisk();
    void followHit();

private:
    DevServerProcess &server() { return _fixture.server(); }
    QVariantMap get(const QString &pathAndQuery);
    // demo's folder of that name on the top of his disk, and the names (with extension) in one.
    QString folderId(const QString &name);
    QStringList namesIn(const QString &folderId);
    // Runs a load of the model and waits for its page.
    void runAndWait(const std::function<void()> &operation);
    QWidget *rowWidget(int row) const { return _view->indexWidget(_model->index(row, 0)); }
    int messageRowOf(const QString &contentPart) const;

    SessionFixture _fixture;
    std::unique_ptr<QWidget> _window;
    HistoryModel *_model = nullptr;
    HistoryTableView *_view = nullptr;
};

void TestHistoryCopy::initTestCase()
{
    QVERIFY(_fixture.startServer());
    QVERIFY(_fixture.signIn(QString::fromLatin1(DemoUser), QString::fromLatin1(Password)));
}

// A plain window holding the view over a model, wired as the main window wires them.
void TestHistoryCopy::init()
{
    server().admin(QStringLiteral("fault/clear"));
    _window = std::make_unique<QWidget>();
    _window->resize(760, 640);
    auto *layout = new QVBoxLayout(_window.get());
    _model = new HistoryModel(_window.get());
    _view = new HistoryTableView(_window.get());
    _view->setModel(_model);
    layout->addWidget(_view);
    connect(_model, &HistoryModel::saveFileToCloudDiskReturn, _view, &HistoryTableView::saveFileToCloudDiskReturnSlot);
    _window->show();
    QVERIFY(QTest::qWaitForWindowExposed(_window.get()));
}

void TestHistoryCopy::cleanup()
{
    _window.reset();
    server().admin(QStringLiteral("fault/clear"));
    server().printLogTailIfTestFailed();
}

QVariantMap TestHistoryCopy::get(const QString &pathAndQuery)
{
    return server().signedJson("GET", pathAndQuery, {}, QString::fromLatin1(DemoUser), QString::fromLatin1(Password));
}

QString TestHistoryCopy::folderId(const QString &name)
{
    const QVariantMap disk = get(QStringLiteral("/pda/101/my_disk/-1?get_sync_type=2")).value(QStringLiteral("my_disk")).toMap();
    for (const QVariant &entry : disk.value(QStringLiteral("folders")).toList()) {
        if (entry.toMap().value(QStringLiteral("name")).toString() == name)
            return entry.toMap().value(QStringLiteral("id")).toString();
    }
    return QString();
}

QStringList TestHistoryCopy::namesIn(const QString &folderId)
{
    const QVariantMap disk =
        get(QStringLiteral("/pda/101/my_disk/%1?get_sync_type=2").arg(folderId)).value(QStringLiteral("my_disk")).toMap();
    return gTestListingNames(disk);
}

void TestHistoryCopy::runAndWait(const std::function<void()> &operation)
{
    QSignalSpy finished(_model, &HistoryModel::modelDidFinishLoad);
    operation();
    QVERIFY(finished.wait(kWaitMs));
}

int TestHistoryCopy::messageRowOf(const QString &contentPart) const
{
    for (int row = 0; row < _model->rowCount(); ++row) {
        if (_model->index(row, 0).data(ItemDataRole::RowMap).toMap().value(QStringLiteral("content")).toString().contains(contentPart))
            return row;
    }
    return -1;
}

void TestHistoryCopy::copyIntoOwnDisk_data()
{
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QString>("tip");
    // Refused first: the folder does not hold the copy yet.
    QTest::newRow("refused") << true << "保存失败,文件不存在或无权转存";
    QTest::newRow("copied") << false << "保存成功";
}

// 王五's offer, which demo may copy: the copy lands in 工作资料, or the refusal shows as a tip
// over the page it was asked from.
void TestHistoryCopy::copyIntoOwnDisk()
{
    QFETCH(bool, refused);
    QFETCH(QString, tip);
    const QString target = folderId(QStringLiteral("工作资料"));
    QVERIFY(!target.isEmpty());
    connect(_view, &HistoryTableView::saveFileToCloudDiskSignal, _model,
            [this, target](const QString &id, int kind, bool shared) { _model->saveFileToCloudDisk(id, kind, shared, target); });
    _view->setSearchKeyword(QStringLiteral("报价"));
    runAndWait([this] { _model->searchHistory(kWang, QStringLiteral("报价"), QString(), QStringLiteral("-1"), false); });
    const int row = messageRowOf(QStringLiteral("请帮忙改一下报价"));
    QVERIFY(row >= 0);
    auto *block = rowWidget(row)->findChild<HistoryAttachmentBlock *>();
    QVERIFY(block && block->dumpButton());
    if (refused) {
        QVERIFY(server()
                    .admin(QStringLiteral("fault"), {{"path", "/pda/101/fcommon/*"},
                                                     {"result", 404},
                                                     {"message", "文件不存在或无权转存"}})
                    .contains(QStringLiteral("id")));
    }
    const int rows = _model->rowCount();
    QSignalSpy failed(_model, &HistoryModel::modelDidFailLoad);
    QSignalSpy answered(_model, &HistoryModel::saveFileToCloudDiskReturn);
    block->dumpButton()->click();
    QVERIFY(answered.wait(kWaitMs));

    auto *result = _view->findChild<ActionResultTip *>(QStringLiteral("actionResultTip"));
    QVERIFY(result->isVisible());
    QCOMPARE(result->text(), tip);
    // The page stays as it was.
    QCOMPARE(failed.count(), 0);
    QCOMPARE(_model->rowCount(), rows);
    QVERIFY(rowWidget(row)->findChild<HistoryAttachmentBlock *>());
    QCOMPARE(namesIn(target).contains(QStringLiteral("报价.docx")), !refused);
}

// A hit's "查看前后信息" shows the messages around it: the hit marked light yellow, no keyword
// colour and no hover links any more.
void TestHistoryCopy::followHit()
{
    _view->setSearchKeyword(QStringLiteral("预算"));
    runAndWait([this] { _model->searchHistory(kWang, QStringLiteral("预算"), QString(), QStringLiteral("-1"), false); });
    const int row = messageRowOf(QStringLiteral("预算第5版"));
    QVERIFY2(row >= 0, "the newest search page holds the fifth budget");
    QVERIFY(rowWidget(row)->findChild<ChatTextBrowser *>()->toHtml().contains(QStringLiteral("#f50000")));
    const QString id = _model->index(row, 0).data(ItemDataRole::RowMap).toMap().value(QStringLiteral("id")).toString();
    auto *link = rowWidget(row)->findChild<QLabel *>(QStringLiteral("viewRecordLabel%1").arg(row));
    QVERIFY(link);

    runAndWait([link, id] { emit link->linkActivated(id); });
    int messages = 0;
    int located = -1;
    for (int r = 0; r < _model->rowCount(); ++r) {
        const QVariantMap map = _model->index(r, 0).data(ItemDataRole::RowMap).toMap();
        if (map.contains(QStringLiteral("dateTime")))
            continue;
        ++messages;
        if (map.value(QStringLiteral("id")).toString() == id)
            located = r;
        QVERIFY(!rowWidget(r)->findChild<ChatTextBrowser *>()->toHtml().contains(QStringLiteral("#f50000")));
    }
    QCOMPARE(messages, 11); // five before, five after: the fifth budget sits mid-conversation
    QVERIFY(located >= 0);
    QCOMPARE(rowWidget(located)->styleSheet(), QStringLiteral("background-color:#fffcd6;"));
    QCOMPARE(_model->data(_model->index(located, 0), ItemDataRole::RowMap).toMap().value(QStringLiteral("content")).toString(),
             QStringLiteral("第14条：预算第5版"));
}

QTEST_MAIN(TestHistoryCopy)
#include "tst_historycopy.moc"
