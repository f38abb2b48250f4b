// The circle activity feed against a devserver of its own, signed in as a user of a company
// of the test's own, so the feed holds exactly the records a test seeds: the pages and their
// "more" row, the feed marked as seen, the rows' texts, the wheel, the links' downloads and
// the failures that close the window.
#include "CSActionFlowTableModel.h"
#include "CSActionFlowTableView.h"
#include "CircleDiskActionFlowDialog.h"
#include "CircleDiskActionFlowWidget.h"
#include "DialogAutoAnswer.h"
#include "DiskWindows.h"
#include "FrameLook.h"
#include "ItemDataRoles.h"
#include "MetaTypes.h"
#include "SessionFixture.h"
#include "TransferSessionObjects.h"
#include "UnreadCountPullTask.h"
#include "UserManager.h"
#include "WindowRegistry.h"

#include <QFileDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QWheelEvent>
#include <QtTest>

namespace {

const QString kPassword = QStringLiteral("feed123");
const QString kCompanyId = QStringLiteral("9");
const QString kUserId = QStringLiteral("901");
const QString kSharerId = QStringLiteral("902");

QString key(const char *name)
{
    return QString::fromLatin1(name);
}

// What a rich text shows, one entry per line.
QStringList shownLines(const QString &richText)
{
    QTextDocument document;
    document.setHtml(richText);
    return document.toPlainText().replace(QChar::LineSeparator, QLatin1Char('\n')).split(QLatin1Char('\n'));
}

// The targets of the links in a rich text.
QStringList linkTargets(const QString &richText)
{
    QTextDocument document;
    document.setHtml(richText);
    QStringList targets;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (format.isAnchor() && !targets.contains(format.anchorHref()))
                targets << format.anchorHref();
        }
    }
    return targets;
}

// Plays the user: notes every message box and answers the folder chooser with a folder
// (or cancels it when the folder is empty).
class DialogUser
{
public:
    explicit DialogUser(const QString &folder = QString())
        : _folder(folder)
        , _scope([this](QDialog *dialog) { return answer(dialog); })
    {
    }

    QStringList boxes;
    int choosers = 0;

private:
    int answer(QDialog *dialog)
    {
        auto *chooser = qobject_cast<QFileDialog *>(dialog);
        if (!chooser) {
            boxes << SessionFixture::messageText(dialog);
            return QDialog::Accepted;
        }
        ++choosers;
        if (_folder.isEmpty())
            return QDialog::Rejected;
        const QFileInfo folder(_folder);
        chooser->setDirectory(folder.absolutePath());
        if (auto *name = chooser->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
            name->setText(folder.fileName());
        dialog->accept(); // what the OK button does
        return dialog->result();
    }

    QString _folder;
    DialogAutoAnswer::Scope _scope;
};

// A signed-in user of a company of his own with one circle; the feed shows what is seeded.
class FeedAccount
{
public:
    bool start()
    {
        if (!_fixture.startServer())
            return false;
        const QVariantMap user{{key("id"), kUserId},
                               {key("company_id"), kCompanyId},
                               {key("company_name"), QStringLiteral("动态测试公司")},
                               {key("name"), QStringLiteral("王五")}};
        const QVariantMap sharer{
            {key("id"), kSharerId}, {key("company_id"), kCompanyId}, {key("name"), QStringLiteral("赵六")}};
        if (!addAccount(key("feed"), user) || !addAccount(key("sharer"), sharer))
            return false;
        const QVariantMap member{{key("user_id"), kUserId}, {key("permission"), key("upload")}};
        const QVariantMap circle = server().admin(
            key("circle"), {{key("name"), QStringLiteral("项目圈")}, {key("members"), QVariantList{member}}});
        circleId = circle.value(key("circle_id")).toString();
        circleFolderId = circle.value(key("folder_id")).toString();
        return !circleId.isEmpty() && _fixture.signIn(key("feed"), kPassword);
    }

    bool addAccount(const QString &name, const QVariantMap &user)
    {
        const QVariantMap account{
            {key("username"), name}, {key("password"), kPassword}, {key("users"), QVariantList{user}}};
        return server().admin(key("account"), account).value(key("result")).toInt() == 200;
    }

    DevServerProcess &server() { return _fixture.server(); }
    UserManager *session() { return _fixture.session(); }

    // A record of the user's circle (a circle file unless fields say otherwise); its id.
    QString addRecord(const QVariantMap &fields)
    {
        QVariantMap record{{key("user_id"), kUserId}, {key("circle_id"), circleId}, {key("obj_type"), 2},
                           {key("disk_type"), 2}, {key("obj_id"), 0}, {key("file_size"), 0}};
        for (auto it = fields.begin(); it != fields.end(); ++it)
            record.insert(it.key(), it.value());
        return server().admin(key("dynamic"), record).value(key("id")).toString();
    }

    // count uploads of the circle, oldest first; their ids in that order.
    QStringList addUploads(int count)
    {
        QStringList ids;
        for (int i = 1; i <= count; ++i) {
            const QString name = QStringLiteral("文件%1.txt").arg(i);
            ids << addRecord({{key("content"), QString(QStringLiteral("上传了文件 ") + name)}, {key("obj_name"), name}});
        }
        return ids;
    }

    QString addFolder(const QString &parentId, const QString &name)
    {
        return server()
            .admin(key("folder"), {{key("parent_id"), parentId}, {key("name"), name}})
            .value(key("folder_id"))
            .toString();
    }

    QString addFile(const QString &folderId, const QString &name, const QByteArray &content)
    {
        const QVariantMap file{
            {key("folder_id"), folderId}, {key("name"), name}, {key("content"), QString::fromUtf8(content)}};
        return server().admin(key("file"), file).value(key("file_id")).toString();
    }

    QString sharerRoot()
    {
        const QVariantMap reply =
            server().signedJson("GET", QStringLiteral("/pda/userinfo"), {}, key("sharer"), kPassword, kCompanyId);
        return reply.value(key("users")).toList().value(0).toMap().value(key("sync_disk_id")).toString();
    }

    QString circleId;
    QString circleFolderId;

private:
    SessionFixture _fixture;
};

// The feed window as its users open it, shown; waits for the first page.
struct OpenFeed
{
    OpenFeed()
        : dialog(std::make_unique<CircleDiskActionFlowDialog>())
        , finished(dialog->model(), &CSActionFlowTableModel::modelDidFinishLoad)
        , failed(dialog->model(), &CSActionFlowTableModel::modelDidFailLoad)
    {
        dialog->show();
    }

    CSActionFlowTableModel *model() const { return dialog->model(); }
    CSActionFlowTableView *view() const { return dialog->findChild<CSActionFlowTableView *>(); }
    QLabel *label(int row) const { return qobject_cast<QLabel *>(view()->indexWidget(model()->index(row, 2))); }
    bool waitForPages(int pages)
    {
        return QTest::qWaitFor([&] { return finished.count() + failed.count() >= pages; }, 30000);
    }

    std::unique_ptr<CircleDiskActionFlowDialog> dialog;
    QSignalSpy finished;
    QSignalSpy failed;
};

QString recordId(const CSActionFlowTableModel *model, int row)
{
    return model->recordAt(row).value(key("remote_id")).toString();
}

} // namespace

class TestActionFlow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void pagesOfTenWithTheMoreRow();
    void newestRowMarksTheFeedSeen();
    void rowText_data();
    void rowText();
    void wheelPagesOnceBeyondTwentyPixels();
    void linkDownloadsTheRowsObject_data();
    void linkDownloadsTheRowsObject();
    void failedOrEmptyPageCloses_data();
    void failedOrEmptyPageCloses();
};

void TestActionFlow::initTestCase()
{
    gAppInstallFonts(); // the rows' font as the client shows it
    gAppRegisterMetaTypes();
    gAppRegisterTransferSessionObjects();
    gAppRegisterDiskWindows();
}

// Ten records and a "more" row that is neither selectable nor enabled; the next page goes on
// after the tenth record, and the last one removes the row and builds none.
void TestActionFlow::pagesOfTenWithTheMoreRow()
{
    FeedAccount account;
    QVERIFY(account.start());
    QStringList ids = account.addUploads(12);
    const QString markup = QStringLiteral("<b>季度总结</b>.docx");
    ids << account.addRecord({{key("content"), QString(QStringLiteral("上传了文件 ") + markup)}, {key("obj_name"), markup}});
    OpenFeed feed;
    QVERIFY(feed.waitForPages(1));
    CSActionFlowTableModel *model = feed.model();
    // The newest row: the name shows literally in the row and in its tool tip.
    QVERIFY(feed.label(0));
    QCOMPARE(shownLines(feed.label(0)->text()).value(1), QStringLiteral("上传了文件   ") + markup);
    QCOMPARE(shownLines(feed.label(0)->toolTip()).join(QLatin1Char(' ')).simplified(),
             QStringLiteral("上传了文件 ") + markup);
    QCOMPARE(model->rowCount(), 11);
    QVERIFY(model->hasNextPage());
    QCOMPARE(recordId(model, 0), ids.last());
    QCOMPARE(recordId(model, 9), ids.at(3));
    QCOMPARE(model->flags(model->index(10, 2)), Qt::NoItemFlags);
    QCOMPARE(model->flags(model->index(9, 2)), Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    QVERIFY(!model->index(10, 0).data(ItemDataRole::RowMap).isValid());
    QVERIFY(!model->index(0, 0).data(Qt::DecorationRole).value<QPixmap>().isNull()); // no photo: the default one
    for (int row = 0; row < 10; ++row)
        QVERIFY(feed.label(row));
    QPointer<QStackedWidget> more = feed.view()->moreWidget();
    QVERIFY(more);
    QCOMPARE(feed.view()->indexWidget(model->index(10, 2)), more);
    QCOMPARE(more->currentIndex(), 0);
    auto *button = qobject_cast<QPushButton *>(more->currentWidget());
    QVERIFY(button);
    QCOMPARE(button->text(), QStringLiteral(">>更多动态"));

    button->click();
    QCOMPARE(more->currentIndex(), 1); // loading
    QVERIFY(feed.waitForPages(2));
    QCOMPARE(feed.failed.count(), 0);
    QCOMPARE(model->rowCount(), 13);
    QVERIFY(!model->hasNextPage());
    QCOMPARE((QStringList{recordId(model, 10), recordId(model, 11), recordId(model, 12)}),
             (QStringList{ids.at(2), ids.at(1), ids.at(0)}));
    QCOMPARE(account.server().requestQueries(QStringLiteral("GET /pda/{uid}/dynamic")),
             (QStringList{QStringLiteral("circle_id=1&order_id=-1&page_size=10"),
                          QStringLiteral("circle_id=1&order_id=%1&page_size=10").arg(ids.at(3))}));
    QCOMPARE(model->flags(model->index(12, 2)), Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    QVERIFY(!feed.view()->moreWidget());
    QVERIFY(feed.label(12));
    QTRY_VERIFY(!more); // went with its row
}

// Showing the newest record stores it as the feed position with no unread items and asks the
// unread count again; a later page touches neither.
void TestActionFlow::newestRowMarksTheFeedSeen()
{
    FeedAccount account;
    QVERIFY(account.start());
    const QStringList ids = account.addUploads(12);
    UserManager *session = account.session();
    const QString poll = QStringLiteral("POST /pda/{uid}/userinfo/unread_num");
    // The poll of the sign-in has answered, so no late answer overwrites what the feed stores.
    QTRY_VERIFY_WITH_TIMEOUT(
        account.server().requestCount(poll) >= 1 && !session->unreadCountPullTask()->isPolling(), 15000);
    session->setCircleFlowState(ids.first(), 11);
    const int pollsBefore = account.server().requestCount(poll);

    OpenFeed feed;
    QVERIFY(feed.waitForPages(1));
    QCOMPARE(session->circleFlowOrderId(), ids.last());
    QCOMPARE(session->circleFlowCount(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(account.server().requestCount(poll) > pollsBefore, 15000);
    QTRY_VERIFY(session->unreadCountPullTask()->isTimerActive()); // the poll goes on
    QCOMPARE(session->circleFlowCount(), 0);

    const int pollsAfterFirstPage = account.server().requestCount(poll);
    feed.dialog->showMoreDynamic();
    QVERIFY(feed.waitForPages(2));
    QCOMPARE(feed.model()->rowCount(), 12);
    QCOMPARE(session->circleFlowOrderId(), ids.last());
    QCOMPARE(account.server().requestCount(poll), pollsAfterFirstPage);
}

void TestActionFlow::rowText_data()
{
    QTest::addColumn<QVariantMap>("record");
    QTest::addColumn<int>("viewWidth");
    QTest::addColumn<QStringList>("lines"); // the second line onwards, as shown

    const QFontMetrics metrics(CSActionFlowTableView::rowFont());
    const QString gap = QStringLiteral("  "); // the two non-breaking spaces, as plain text shows them
    auto record = [](const QString &user, const QString &content, const QString &name) {
        return QVariantMap{{key("user_name"), user}, {key("create_timestamp"), QStringLiteral("2026-12-01 09:30:00")},
                           {key("content"), content}, {key("obj_name"), name}};
    };

    QTest::newRow("content ending with its name")
        << record(QStringLiteral("王五"), QStringLiteral("上传了文件 报告.docx"), QStringLiteral("报告.docx")) << 600
        << QStringList{QStringLiteral("上传了文件 ") + gap + QStringLiteral("报告.docx")};
    QTest::newRow("content not ending with its name")
        << record(QStringLiteral("王五"), QStringLiteral("整理了资料"), QStringLiteral("资料夹")) << 600
        << QStringList{QStringLiteral("整理了资料") + gap + QStringLiteral("资料夹")};
    const QString markup = QStringLiteral("<b>季度总结</b>.docx");
    QTest::newRow("markup shows literally")
        << record(QStringLiteral("<i>王五</i>"), QStringLiteral("改了 <a href='9'>%2</a> ") + markup, markup) << 600
        << QStringList{QStringLiteral("改了 <a href='9'>%2</a> ") + gap + markup};
    const QString quoted = QStringLiteral("a'><a href='7'>b.txt");
    QTest::newRow("quote in the name")
        << record(QStringLiteral("王五"), QStringLiteral("上传了文件 ") + quoted, quoted) << 600
        << QStringList{QStringLiteral("上传了文件 ") + gap + quoted};

    // Widths are those of the plain texts: with its escapes this content would look five
    // times wider than it is and be elided.
    const int width = 500;
    const QString file = QStringLiteral("x.txt");
    QString ampersands;
    while (metrics.horizontalAdvance(ampersands + QLatin1Char('&') + file) <= width - 100)
        ampersands += QLatin1Char('&');
    QTest::newRow("fits as plain text")
        << record(QStringLiteral("王五"), ampersands + file, file) << width << QStringList{ampersands + gap + file};

    const QString wide = QStringLiteral("在圈子里上传了一份非常长的说明文件，").repeated(4);
    QTest::newRow("too wide: elided, the link on its own line")
        << record(QStringLiteral("王五"), wide + QStringLiteral("说明.txt"), QStringLiteral("说明.txt")) << width
        << QStringList{metrics.elidedText(wide, Qt::ElideMiddle, width - 100) + gap, QStringLiteral("说明.txt")};
    // The item is gone: its name offers no download.
    QTest::newRow("a deletion: the name is no link")
        << record(QStringLiteral("王五"), QStringLiteral("删除了 旧书单.txt"), QStringLiteral("旧书单.txt")) << 600
        << QStringList{QStringLiteral("删除了 ") + gap + QStringLiteral("旧书单.txt")};
}

// The rows' texts: server texts shown as they are, the content without its object's name,
// the name a link whose only target is the row number (none for a deleted item), widths from
// the plain texts.
void TestActionFlow::rowText()
{
    QFETCH(QVariantMap, record);
    QFETCH(int, viewWidth);
    QFETCH(QStringList, lines);

    const QString text = CSActionFlowTableView::rowText(record, 3, viewWidth, CSActionFlowTableView::rowFont());
    const QStringList shown = shownLines(text);
    QVERIFY2(shown.first().startsWith(record.value(key("user_name")).toString()), qPrintable(shown.first()));
    QVERIFY(shown.first().endsWith(record.value(key("create_timestamp")).toString()));
    // The time ends within the text's room, close to its right end.
    const qreal firstLineWidth = QFontMetricsF(CSActionFlowTableView::rowFont()).horizontalAdvance(shown.first());
    QVERIFY2(firstLineWidth <= viewWidth - 100 && firstLineWidth > viewWidth - 110,
             qPrintable(QString::number(firstLineWidth)));
    QCOMPARE(shown.mid(1).join(QLatin1Char('\n')), lines.join(QLatin1Char('\n')));
    const bool deletion = record.value(key("content")).toString().startsWith(QStringLiteral("删除了"));
    QCOMPARE(linkTargets(text), deletion ? QStringList() : QStringList{QStringLiteral("3")});
}

// The wheel asks for the next page only once the view is more than 20 pixels below where the
// latest page left it, and not again while that page loads.
void TestActionFlow::wheelPagesOnceBeyondTwentyPixels()
{
    FeedAccount account;
    QVERIFY(account.start());
    account.addUploads(13);
    OpenFeed feed;
    QVERIFY(feed.waitForPages(1));
    CSActionFlowTableView *view = feed.view();
    QSignalSpy starts(feed.model(), &CSActionFlowTableModel::modelDidStartLoad);
    // The next page takes its time, so the wheel turns while it loads.
    account.server().admin(key("fault"),
                           {{key("path"), QStringLiteral("/pda/%1/dynamic").arg(kUserId)}, {key("delay_ms"), 1500}});
    auto turnWheel = [view] {
        const QPoint at = view->viewport()->rect().center();
        QWheelEvent wheel(at, view->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view->viewport(), &wheel);
    };
    QScrollBar *bar = view->verticalScrollBar();
    QVERIFY(bar->maximum() > view->lastScrollValue() + 21);

    bar->setValue(view->lastScrollValue() + 20);
    turnWheel();
    QCOMPARE(starts.count(), 0);
    QCOMPARE(view->moreWidget()->currentIndex(), 0);

    bar->setValue(view->lastScrollValue() + 21);
    turnWheel();
    QCOMPARE(starts.count(), 1);
    QCOMPARE(view->moreWidget()->currentIndex(), 1);
    bar->setValue(bar->maximum());
    turnWheel();
    QCOMPARE(starts.count(), 1);

    QVERIFY(feed.waitForPages(2));
    QCOMPARE(feed.model()->rowCount(), 13);
    QCOMPARE(starts.count(), 1);
}

void TestActionFlow::linkDownloadsTheRowsObject_data()
{
    QTest::addColumn<int>("diskType");
    QTest::addColumn<bool>("folder");
    QTest::addColumn<bool>("choose");
    QTest::addColumn<QString>("box");

    const QString queued = QStringLiteral("已添加1个文件到上传/下载队列。");
    QTest::newRow("circle file") << 2 << false << true << queued;
    QTest::newRow("circle folder") << 2 << true << true << queued;
    QTest::newRow("shared file") << 1 << false << true << queued;
    QTest::newRow("shared folder") << 1 << true << true << queued;
    QTest::newRow("other disk type: no question") << 3 << false << true << QString();
    QTest::newRow("folder choice cancelled") << 2 << false << false << QString();
}

// Following a row's link asks for a folder and downloads the row's file or folder there.
// Shares arrive through the server's own share path, which writes their records.
void TestActionFlow::linkDownloadsTheRowsObject()
{
    QFETCH(int, diskType);
    QFETCH(bool, folder);
    QFETCH(bool, choose);
    QFETCH(QString, box);

    FeedAccount account;
    QVERIFY(account.start());
    const QByteArray content = "动态里的文件";
    const QString parent = diskType == 1 ? account.addFolder(account.sharerRoot(), QStringLiteral("共享资料"))
                                         : account.addFolder(account.circleFolderId, QStringLiteral("圈子资料"));
    QVERIFY(!parent.isEmpty());
    const QString fileId = account.addFile(parent, QStringLiteral("内容.txt"), content);
    QVERIFY(!fileId.isEmpty());
    const QString objName = folder ? (diskType == 1 ? QStringLiteral("共享资料") : QStringLiteral("圈子资料"))
                                   : QStringLiteral("内容.txt");
    if (diskType == 1) {
        const QVariantMap share{{key("folder_id"), parent}, {key("user_id"), kUserId}};
        QCOMPARE(account.server().admin(key("share"), share).value(key("result")).toInt(), 200);
    }
    if (!(diskType == 1 && folder)) {
        QVariantMap record{{key("content"), QString(QStringLiteral("上传了文件 ") + objName)}, {key("obj_name"), objName},
                           {key("obj_type"), folder ? 1 : 2}, {key("obj_id"), folder ? parent : fileId},
                           {key("disk_type"), diskType}, {key("file_size"), content.size()}};
        if (diskType == 1)
            record.insert({{key("user_id"), kSharerId}, {key("target_user_id"), kUserId}, {key("circle_id"), 0}});
        QVERIFY(!account.addRecord(record).isEmpty());
    }

    QTemporaryDir target;
    DialogUser user(choose ? target.filePath(QStringLiteral("下载")) : QString());
    QVERIFY(QDir().mkpath(target.filePath(QStringLiteral("下载"))));
    OpenFeed feed;
    QVERIFY(feed.waitForPages(1));
    int row = -1;
    for (int r = 0; r < feed.model()->rowCount() && row < 0; ++r) {
        if (feed.model()->recordAt(r).value(key("obj_name")).toString() == objName)
            row = r;
    }
    QVERIFY2(row >= 0, "the record is in the feed");
    QLabel *label = feed.label(row);
    QVERIFY(label);
    const QStringList targets = linkTargets(label->text());
    QCOMPARE(targets, QStringList{QString::number(row)});
    emit label->linkActivated(targets.first()); // the user clicks the name

    QCOMPARE(user.choosers, diskType == 3 ? 0 : 1);
    if (box.isEmpty()) {
        QTest::qWait(300);
        QCOMPARE(user.boxes, QStringList());
        QVERIFY(QDir(target.filePath(QStringLiteral("下载"))).isEmpty());
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(user.boxes, QStringList{box}, 20000);
    QVERIFY(feed.dialog->isVisible());
    const QString arrived =
        target.filePath(QStringLiteral("下载/") + (folder ? objName + QStringLiteral("/内容.txt") : objName));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(arrived).size() == content.size(), 30000);
    QFile file(arrived);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), content);
}

void TestActionFlow::failedOrEmptyPageCloses_data()
{
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("failingPage"); // 0: none
    QTest::addColumn<QString>("box");

    QTest::newRow("empty feed") << 0 << 0 << QStringLiteral("暂时还没有动态内容哦！");
    QTest::newRow("first page fails") << 3 << 1 << QStringLiteral("动态暂时无法读取");
    QTest::newRow("next page fails") << 12 << 2 << QStringLiteral("动态暂时无法读取");
}

// The window, built through its registered kind, closes after its box when the first page is
// empty or any page fails.
void TestActionFlow::failedOrEmptyPageCloses()
{
    QFETCH(int, records);
    QFETCH(int, failingPage);
    QFETCH(QString, box);

    FeedAccount account;
    QVERIFY(account.start());
    account.addUploads(records);
    const QVariantMap fault{{key("path"), QStringLiteral("/pda/%1/dynamic").arg(kUserId)}, {key("result"), 500},
                            {key("message"), QStringLiteral("动态暂时无法读取")}};
    if (failingPage == 1)
        account.server().admin(key("fault"), fault);
    DialogUser user;
    std::unique_ptr<QWidget> window = WindowRegistry::create(QStringLiteral("CircleDiskActionFlowDialog"), {});
    auto *dialog = qobject_cast<CircleDiskActionFlowDialog *>(window.get());
    QVERIFY(dialog);
    dialog->show();
    if (failingPage == 2) {
        QTRY_COMPARE_WITH_TIMEOUT(dialog->model()->rowCount(), 11, 20000);
        account.server().admin(key("fault"), fault);
        dialog->showMoreDynamic();
    }
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->isVisible(), 20000);
    QCOMPARE(user.boxes, QStringList{box});
}

QTEST_MAIN(TestActionFlow)
#include "tst_actionflow.moc"
