/*
 * Drives the folder browser of a chat attachment against a local devserver and checks what it
 * shows, which requests it sends and what lands on disk. The set-up signs in once, reads four
 * folder attachments out of the demo chats and adds a few files; before each data row the transfer
 * queue is renewed and the request counts are reset, and after it the injected faults are cleared.
 * A test opens a Browser on an Attachment, waits on its signal spies, clicks in the list view and
 * reads the outcome from the model, the boxes, the request counts or the target folder. Answers
 * has to exist before anything that can raise a dialog, and a fault has to be set before the
 * request it is meant for.
 */
#include "AddressBarButton.h"
#include "AddressBarWidget.h"
#include "AppPaths.h"
#include "AppSettings.h"
#include "ChatAttachmentInfo.h"
#include "ChatWindows.h"
#include "CryptoInitializer.h"
#include "DemoAccount.h"
#include "DemoAccounts.h"
#include "DevServerProcess.h"
#include "DialogAutoAnswer.h"
#include "FakeSessionServices.h"
#include "FileDialogChoice.h"
#include "FileSystemHelpers.h"
#include "FileTransferTaskQueue.h"
#include "HTTPRequestQueue.h"
#include "IMPreviewButton.h"
#include "ItemDataRoles.h"
#include "LogCapture.h"
#include "MetaTypes.h"
#include "NetTestEnvironment.h"
#include "RichTextHelpers.h"
#include "SessionModel.h"
#include "SessionTableView.h"
#include "UserDatabase.h"
#include "ViewChatFileDelegate.h"
#include "ViewChatFileDialog.h"
#include "ViewChatFileModel.h"

#include <QDirIterator>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QStandardItemModel>
#include <QToolTip>
#include <QtTest>

namespace {

using namespace DemoAccounts;

// The account constants are read as UTF-8, because some of them are Chinese folder names that get
// compared with names from the server.
QString key(const char *text)
{
    return QString::fromUtf8(text);
}

// Answers the folder chooser with a path and every box with no button; keeps the boxes'
// texts. A browser run modally (through the preview button) goes to onBrowser.
class Answers
{
public:
    // The handler captures this, so an Answers object has to stay where it was built for as long
    // as dialogs can appear.
    Answers()
        : _scope([this](QDialog *dialog) { return answer(dialog); })
    {
    }

    // Read when the chooser opens, so a test can give a second save another folder by assigning to
    // it in between.
    QString path; // empty: the chooser is cancelled
    // One entry per box in the order shown. A box without a selectable label still adds an empty
    // entry, so the size is the number of boxes.
    QStringList boxes;
    std::function<void()> onBox; // called as each box shows
    std::function<void(ViewChatFileDialog *)> onBrowser;

private:
    // The kinds are told apart from special to general: the chooser and the browser are dialogs
    // too and would be recorded as message boxes if they were not caught first.
    int answer(QDialog *dialog)
    {
        if (auto *chooser = qobject_cast<QFileDialog *>(dialog)) {
            if (path.isEmpty())
                return QDialog::Rejected;
            gTestChooseInFileDialog(chooser, path);
            return QDialog::Rejected;
        }
        if (auto *browser = qobject_cast<ViewChatFileDialog *>(dialog)) {
            // The callback runs to its end, waits included, before the dialog gets its answer.
            // Without a callback the browser is rejected at once.
            if (onBrowser)
                onBrowser(browser);
            return QDialog::Rejected;
        }
        QString text;
        // A box can hold several labels. The message is taken to be the one whose text the mouse
        // can select; if more than one qualifies, the last one found wins.
        for (const QLabel *label : dialog->findChildren<QLabel *>()) {
            if (label->textInteractionFlags() & Qt::TextSelectableByMouse)
                text = label->text();
        }
        boxes << text;
        // Runs after the text is stored and before the box is answered, so the callback sees the
        // state of things at the moment of the report.
        if (onBox)
            onBox();
        return 0;
    }

    // Declared last and therefore destroyed first, before the strings and callbacks that its
    // handler uses.
    DialogAutoAnswer::Scope _scope;
};

// A folder attachment as the chat view hands it to its preview button.
struct Attachment
{
    // The descriptor, a list read by position through the Field constants. Asking value() for a
    // position that is not there gives an empty string, which is how the tests notice an
    // attachment that was not found.
    QStringList info;
    // The same attachment as the server's JSON describes it; folder_remote_id, for one, is read
    // from here.
    QVariantMap map;
};

// A browser shown without a parent, and what it lists.
struct Browser
{
    // The spies are connected before show() and before any event loop turns, so the first listing
    // is counted as well: a test waits for listed to reach 1 before it touches a row.
    explicit Browser(const Attachment &attachment)
        : dialog(attachment.info, attachment.map)
        , model(dialog.findChild<ViewChatFileModel *>())
        , view(dialog.findChild<QListView *>(QStringLiteral("_cloudListView")))
        , listed(model, &AbstractHTTPRequestItemModel::modelDidFinishLoad)
        , failed(model, &AbstractHTTPRequestItemModel::modelDidFailLoad)
    {
        dialog.show();
    }

    // Gives the displayed text, in which the expected file rows start with two spaces ("  归档.zip")
    // and the folder rows do not. To find a row by its bare name use rowNamed.
    QStringList rowTexts() const
    {
        QStringList texts;
        for (int row = 0; row < model->rowCount(); ++row)
            texts << model->index(row).data().toString();
        return texts;
    }
    // The row whose record has this name ("name" and, when not empty, "." and "ext_type").
    QModelIndex rowNamed(const QString &name) const
    {
        for (int row = 0; row < model->rowCount(); ++row) {
            const QVariantMap item = model->index(row).data(ItemDataRole::RowMap).toMap();
            QString full = item.value(QStringLiteral("name")).toString();
            // The extension is kept apart from the name in the record: "方案" and "DOCX" give
            // "方案.DOCX", while a folder without ext_type keeps its name as it is.
            if (!item.value(QStringLiteral("ext_type")).toString().isEmpty())
                full += QLatin1Char('.') + item.value(QStringLiteral("ext_type")).toString();
            if (full == name)
                return model->index(row);
        }
        // An invalid index means that no row matched; when two rows share a name, the first one is
        // returned.
        return {};
    }
    // A click on the row's icon (opens or previews) or on its "另存为".
    void click(const QModelIndex &index, bool saveAs = false)
    {
        // The row has to be in view first: visualRect answers in viewport coordinates, and a click
        // outside the viewport would not reach the row.
        view->scrollTo(index);
        const QRect row = view->visualRect(index);
        // The areas come from the delegate's own functions, so the clicks follow its layout
        // instead of repeating pixel positions here.
        const QRect area = saveAs ? ViewChatFileDelegate::buttonRect(row) : ViewChatFileDelegate::iconRect(row);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, area.center());
    }
    QStringList breadcrumb() const
    {
        // Gives the path from the opened folder down to the current one, so at the top it has a
        // single entry.
        return dialog.findChild<AddressBarWidget *>()->buttonRow()->pathList();
    }

    // Has to stay the first member: members are initialised in the order of declaration, and the
    // pointers and spies below are built from the dialog's children.
    ViewChatFileDialog dialog;
    ViewChatFileModel *model;
    QListView *view;
    // Counts the finished listings since the browser opened. Going into a folder, back or through
    // the breadcrumb adds one, so tests wait for the next number.
    QSignalSpy listed;
    QSignalSpy failed;
};

QString md5Of(const QString &path)
{
    return QString::fromLatin1(gAppFileChecksum(path));
}

// Whether a label of the window shows the text literally (the title).
bool showsPlainText(const QWidget &window, const QString &text)
{
    for (const QLabel *label : window.findChildren<QLabel *>()) {
        // The format matters as much as the text: a label left on automatic format would return
        // the same text() for "<b>x</b>" and yet draw a bold x.
        if (label->text() == text && label->textFormat() == Qt::PlainText)
            return true;
    }
    return false;
}

// The files below a folder, by path relative to it.
QStringList filesBelow(const QString &folder)
{
    QStringList files;
    // Hidden and system files are included so that leftovers show up in a comparison. Folders are
    // not listed, so a tree of empty folders gives an empty list.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    // The iterator promises no order. Expected lists have to be written in the same plain string
    // order, for example "图片/原图/晚霞.jpg" before "图片/风景.png".
    files.sort();
    return files;
}

} // namespace

// The browser of a folder received in a chat, signed in as demo against the devserver's demo
// chats: which listing it asks for, its rows and their delegate, preview, save-as of files and
// folders (each reported once), names from senders, and failures.
class TestViewChatFile : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void listing_data();
    void listing();
    void forcedReply_data();
    void forcedReply();
    void browse();
    void delegateAreas_data();
    void delegateAreas();
    void preview_data();
    void preview();
    void previewButtonOpensBrowser();
    void saveAsFile_data();
    void saveAsFile();
    void saveAsFolder_data();
    void saveAsFolder();
    void hostileFileNames_data();
    void hostileFileNames();
    void hostileFolderStaysInside();
    void markupNames();
    void failedVersionList();
    void failedListing();

private:
    QVariantMap demoGet(const QString &path);
    // The folder attachments of a chat as demo reads it, by name.
    QMap<QString, Attachment> folders(const QString &chat, const QString &circleId);
    // 张伟 sends demo a new folder of his own disk; the attachment demo reads.
    Attachment fromZhang(const QString &name);
    // Returns the new folder's id, or an empty string when the server's reply has none.
    QString addFolder(const QString &parentId, const QString &name);
    QString addFile(const QString &folderId, const QString &name, const QByteArray &content);
    QString newTarget();
    void fault(const QString &path, QVariantMap rule);

    // The fixtures from here on are shared by all tests; of these the transfer queue is the one
    // that is replaced for each data row.
    NetTestEnvironment _environment;
    CryptoInitializer _crypto;
    std::unique_ptr<LogCapture> _log;
    DevServerProcess _server;
    FakeSessionServices _session;
    QTemporaryDir _sync;
    QTemporaryDir _work;
    // Owned here while the session holds a bare pointer to it, so the two have to be changed
    // together, as init and cleanup do.
    std::unique_ptr<FileTransferTaskQueue> _queue;
    Attachment _received; // 项目资料, 张伟 to demo
    Attachment _own;      // 2026 项目, demo to 张伟
    Attachment _market;   // 讨论资料, lisi's into 市场讨论组
    Attachment _circle;   // 设计稿, a circle's into 产品部's discussion
    QString _deliveryId;  // 交付, added below 设计稿
    // The file 清单.txt at the top of 交付, whose download saveAsFolder delays, fails or cancels.
    QString _deliveryFileId;
    // The folder on 张伟's disk below which fromZhang creates its folders, taken from the attachment
    // he sent.
    QString _zhangRoot;
    // Counts up over the whole run and is shared by target folders and sent folders, so no number
    // is used twice.
    int _names = 0;
};

void TestViewChatFile::initTestCase()
{
    gAppRegisterMetaTypes();
    _log = std::make_unique<LogCapture>();
    QString error;
    // The address is known once the server runs, so this comes before setting the host. If it
    // fails, initTestCase returns and QtTest runs none of the test functions.
    QVERIFY2(_server.start(&error), qPrintable(error));
    gAppSetServerHost(_server.host());
    User &user = _environment.user();
    gTestUseDemoAccount(user);
    // The user and the session are told the sync folder separately, and both have to name the same
    // one.
    user.setSyncDirPath(_sync.path());
    _session.setSyncDirPath(_sync.path());
    // The chosen sync folder gets its hidden folder, as at sign-in: nothing later makes it.
    QVERIFY(!gAppEnsureUserHiddenDir().isNull());
    QVERIFY(!gAppEnsureUserCacheDir().isEmpty());
    HTTPRequestQueue::setSharedInstance(new HTTPRequestQueue);
    gAppRegisterChatWindows();

    // One reading of the chat with 张伟 serves both directions: the folder he sent and the one demo
    // sent are picked from the same map by name.
    const QMap<QString, Attachment> oneToOne = folders(QStringLiteral("/message/user/%1").arg(key(ChatFilesPartnerId)), {});
    _received = oneToOne.value(key(ChatFolderReceived));
    _own = oneToOne.value(QStringLiteral("2026 项目"));
    QMap<QString, QVariantMap> discussions;
    // Discussions are looked up by name so that no server id has to be written down here. A name
    // that is not found gives an empty map, and the checks further down then fail.
    for (const QVariant &entry :
         demoGet(QStringLiteral("/discussion?type=3&order_id=&page_size=100&ids=")).value("discussions").toList())
        discussions.insert(entry.toMap().value("name").toString(), entry.toMap());
    const QVariantMap market = discussions.value(key(MarketDiscussionName));
    _market = folders(QStringLiteral("/discussion/%1").arg(market.value("id").toString()), {})
                  .value(key(ChatFolderInDiscussion));
    const QVariantMap organisation = discussions.value(key(OrganisationDiscussionName));
    // Passing the discussion's circle_id marks the descriptor as belonging to a circle. The other
    // three attachments are built with an empty one and so go by sender or owner.
    _circle = folders(QStringLiteral("/discussion/%1").arg(organisation.value("id").toString()),
                      organisation.value("circle_id").toString())
                  .value(QStringLiteral("设计稿"));
    // A lookup by a wrong name returns an empty Attachment without complaint. Checking the ids
    // here stops the run at its cause instead of in some later test.
    for (const Attachment *attachment : {&_received, &_own, &_market, &_circle})
        QVERIFY(!attachment->info.value(FieldId).isEmpty());
    // Without this mark the circle rows would ask a different route, and the fault paths built
    // from it would match nothing.
    QVERIFY(!_circle.info.value(FieldCircleId).isEmpty());
    _zhangRoot = _received.map.value("folder_remote_id").toString();
    QVERIFY(!_zhangRoot.isEmpty());

    // A sub-folder of the circle's folder to save: a file at its top and one a level below.
    _deliveryId = addFolder(_circle.info.value(FieldId), QStringLiteral("交付"));
    // saveAsFolder expects this tree as "交付/清单.txt" and "交付/细节/图.txt". The two levels show that
    // the save goes down into sub-folders.
    _deliveryFileId = addFile(_deliveryId, QStringLiteral("清单.txt"), QByteArray(3000, 'q'));
    QVERIFY(!addFile(addFolder(_deliveryId, QStringLiteral("细节")), QStringLiteral("图.txt"), QByteArray(5000, 't'))
                 .isEmpty());
    QVERIFY(!_deliveryFileId.isEmpty());
    // The file that the circle row of saveAsFile saves on its own. It sits beside 交付, not inside
    // it, and so stays out of the folder saves.
    QVERIFY(!addFile(_circle.info.value(FieldId), QStringLiteral("说明.txt"), QByteArray(7000, 's')).isEmpty());
}

void TestViewChatFile::init()
{
    // A new queue for each data row, so that tasks left by one row cannot report into the next.
    _queue = std::make_unique<FileTransferTaskQueue>(true);
    _session.setTransferTaskQueue(_queue.get());
    // The tests compare request counts with exact numbers such as 1, which holds only if counting
    // starts anew for each row.
    _server.resetRequestCounts();
}

void TestViewChatFile::cleanup()
{
    // QtTest calls this after a failed row too, which is when the server's log is of use.
    _server.printLogTailIfTestFailed();
    // Faults stay in force on the server until they are cleared; one left behind would answer the
    // next row's requests.
    _server.admin(QStringLiteral("fault/clear"));
    // The session has to let go of the queue before reset() destroys it, or it would keep a
    // pointer to a deleted object.
    _session.setTransferTaskQueue(nullptr);
    _queue.reset();
}

void TestViewChatFile::cleanupTestCase()
{
    // Taken down in the reverse order of the set-up: first the request queue, then the server its
    // requests go to, and last the log capture, which so covers the shutdown as well.
    HTTPRequestQueue::setSharedInstance(nullptr);
    _server.stop();
    _log.reset();
}

QVariantMap TestViewChatFile::demoGet(const QString &path)
{
    // The path is relative to demo's own part of the API, and the request is signed with demo's
    // account. The tests therefore see what demo is allowed to read, not the server's inner state.
    return _server.signedJson("GET", QStringLiteral("/pda/%1").arg(key(DemoUserId)) + path, {}, key(DemoUser),
                              key(Password), key(MainCompanyId));
}

QMap<QString, Attachment> TestViewChatFile::folders(const QString &chat, const QString &circleId)
{
    QMap<QString, Attachment> found;
    // Reads a single page of 50 messages; a folder sent outside that page is not found.
    const QVariantList messages = demoGet(chat + QStringLiteral("?order_id=-1&page_size=50")).value("messages").toList();
    for (const QVariant &element : messages) {
        const QVariantMap message = element.toMap();
        const QString sender = message.value("from_user_id").toString();
        for (const QVariant &item : message.value("attachment").toList()) {
            const QVariantMap attachment = item.toMap();
            if (attachment.value("type").toString() != QLatin1String("folder"))
                continue;
            // The name is the key, so of two folders with the same name in a chat the one read
            // later replaces the other. Folders sent by a test need a name of their own for this
            // reason.
            found.insert(attachment.value("name").toString(),
                         {gAppBuildAttachmentInfo(attachment, message.value("id").toString(), QString(), sender, circleId),
                          attachment});
        }
    }
    return found;
}

Attachment TestViewChatFile::fromZhang(const QString &name)
{
    // Three steps: the folder is made on his disk, a message that carries its id is posted, and
    // the chat is read back as demo. The descriptor is thus built from a real message, like those
    // of the set-up. A step that fails ends in an empty Attachment, which shows as an empty
    // FieldId.
    const QString id = addFolder(_zhangRoot, name);
    _server.admin(QStringLiteral("chat_message"), {{"from_user_id", key(ChatFilesPartnerId)},
                                                  {"user_id", key(DemoUserId)},
                                                  {"content", QStringLiteral("再看看")},
                                                  {"folder_ids", QVariantList{id}}});
    return folders(QStringLiteral("/message/user/%1").arg(key(ChatFilesPartnerId)), {}).value(name);
}

QString TestViewChatFile::addFolder(const QString &parentId, const QString &name)
{
    return _server.admin(QStringLiteral("folder"), {{"parent_id", parentId}, {"name", name}})
        .value("folder_id")
        .toString();
}

QString TestViewChatFile::addFile(const QString &folderId, const QString &name, const QByteArray &content)
{
    // The list holds one content, so the file has a single version. The returned id is empty on
    // failure, which the callers check.
    return _server.addFileWithVersions(folderId, name, {content});
}

void TestViewChatFile::fault(const QString &path, QVariantMap rule)
{
    // The rule is passed by value because the path is added to it here. Its other keys say what
    // happens: "delay_ms" holds the reply back, while "result", with "fields" or "message",
    // replaces it.
    rule.insert(QStringLiteral("path"), path);
    // An id in the reply shows that the server took the rule. A failure is recorded for the
    // running test but returns from this helper only, so the test's remaining lines still run.
    QVERIFY(_server.admin(QStringLiteral("fault"), rule).contains(QStringLiteral("id")));
}

QString TestViewChatFile::newTarget()
{
    // Gives target-1, target-2 and so on. If the folder cannot be made the result is empty, which
    // Answers treats as a cancelled chooser, so no box would come and the waiting test would fail.
    const QString path = _work.filePath(QStringLiteral("target-%1").arg(++_names));
    return QDir().mkpath(path) ? path : QString();
}

void TestViewChatFile::listing_data()
{
    QTest::addColumn<QString>("chat");
    QTest::addColumn<bool>("ownerIsMe"); // descriptor field 8 replaced by demo's own id
    QTest::addColumn<QString>("route");
    QTest::addColumn<QStringList>("rows");
    // Counts are kept by route pattern: {sid} and {id} stand for whichever sender and folder were
    // asked for. The rows column is what shows that it was the right folder.
    const QString received = QStringLiteral("GET /pda/{uid}/received/{sid}/folder/{id}");
    const QString circle = QStringLiteral("GET /pda/{uid}/circle/{cid}/folder/{id}");
    QTest::newRow("received in a one-to-one chat")
        << "received" << false << received << QStringList{"空", "图片", "  方案.DOCX", "  归档.zip"};
    QTest::newRow("sent by the user") << "own" << true << "GET /pda/{uid}/my_disk/{id}" << QStringList{"第三层 图片"};
    QTest::newRow("received in a discussion") << "market" << false << received << QStringList{"草图", "  会议纪要.docx"};
    QTest::newRow("a circle's in a discussion") << "circle" << false << circle << QStringList{"交付"};
    // The message's mark wins over the owner.
    QTest::newRow("a circle's, sent by the user") << "circle" << true << circle << QStringList{"交付"};
}

void TestViewChatFile::listing()
{
    QFETCH(QString, chat);
    QFETCH(bool, ownerIsMe);
    QFETCH(QString, route);
    QFETCH(QStringList, rows);
    const QMap<QString, Attachment> chats{{"received", _received}, {"own", _own}, {"market", _market}, {"circle", _circle}};
    Attachment attachment = chats.value(chat);
    // Changes the copy that value() returned, so the shared attachments keep their owner for the
    // other tests.
    if (ownerIsMe)
        attachment.info[FieldOwnerId] = key(DemoUserId);
    Browser browser(attachment);
    QTRY_COMPARE(browser.listed.count(), 1);
    // Exactly one: the listing went to the expected route and was not asked for twice while the
    // window opened.
    QCOMPARE(_server.requestCount(route), 1);
    // Only the rows the listing starts with: a circle's folder holds pictures after 交付.
    QCOMPARE(browser.rowTexts().mid(0, rows.size()), rows);
    QVERIFY(showsPlainText(browser.dialog, attachment.info.value(FieldName)));
    QCOMPARE(browser.breadcrumb(), QStringList{attachment.info.value(FieldName)});
    QVERIFY(!browser.dialog.findChild<QPushButton *>(QStringLiteral("_backButton"))->isEnabled());
    // Row 0 is current, nothing selected.
    QCOMPARE(browser.view->currentIndex().row(), 0);
    QVERIFY(browser.view->selectionModel()->selectedIndexes().isEmpty());
}

void TestViewChatFile::forcedReply_data()
{
    QTest::addColumn<bool>("circle");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QStringList>("ids");
    QTest::newRow("a circle's listing reads the top level") << true << QStringList{"上层", "  图.png"} << QStringList{"7", "9"};
    QTest::newRow("any other reads my_disk") << false << QStringList{"内层"} << QStringList{"8"};
}

// Replies forced through the admin path: a "my_disk" beside the top-level lists, and items
// known by "id" only.
void TestViewChatFile::forcedReply()
{
    QFETCH(bool, circle);
    QFETCH(QStringList, rows);
    QFETCH(QStringList, ids);
    const Attachment &attachment = circle ? _circle : _received;
    // A fault is tied to a concrete path with real ids, unlike the {id} patterns by which requests
    // are counted.
    const QString path = circle ? QStringLiteral("/pda/101/circle/%1/folder/%2")
                                      .arg(attachment.info.value(FieldCircleId), attachment.info.value(FieldId))
                                : QStringLiteral("/pda/101/received/%1/folder/%2")
                                      .arg(attachment.info.value(FieldOwnerId), attachment.info.value(FieldId));
    // One reply holds two different listings, so the ids on screen tell which one was read: 7 and
    // 9 come from the top level, 8 from "my_disk".
    const QVariantMap fields{
        {"folders", QVariantList{QVariantMap{{"id", "7"}, {"name", "上层"}}}},
        {"files", QVariantList{QVariantMap{{"id", "9"}, {"name", "图"}, {"ext_type", "png"}, {"size", 3}}}},
        {"my_disk", QVariantMap{{"folders", QVariantList{QVariantMap{{"id", "8"}, {"name", "内层"}}}}}}};
    // Set before the browser is built, because opening it is what sends the request.
    fault(path, {{"result", 200}, {"fields", fields}});
    Browser browser(attachment);
    QTRY_COMPARE(browser.listed.count(), 1);
    QCOMPARE(browser.rowTexts(), rows);
    QStringList shownIds;
    for (int row = 0; row < browser.model->rowCount(); ++row)
        shownIds << browser.model->index(row).data(ItemDataRole::CloudItemId).toString();
    QCOMPARE(shownIds, ids);
    if (circle) {
        // The picture's thumbnail is asked for from the circle, by its "id" (the only id it has:
        // an empty one asks for nothing).
        // (At least one: a thumbnail fetch of the previous test may still reach the server after
        // the counts were cleared; those ask the same circle.)
        browser.model->index(1).data(Qt::DecorationRole);
        // The picture itself is not looked at. Reading the decoration above is done for its side
        // effect, the request that is waited for here.
        const QString thumbnails = QStringLiteral("GET /pda/{uid}/fcommon/{rid}/download");
        QTRY_VERIFY(_server.requestCount(thumbnails) >= 1);
        for (const QString &query : _server.requestQueries(thumbnails))
            QVERIFY2(query.contains(QStringLiteral("circle_id=%1").arg(attachment.info.value(FieldCircleId))),
                     qPrintable(query));
    }
}

// Into a sub-folder and an empty one, back, and a jump through the breadcrumb.
void TestViewChatFile::browse()
{
    Browser browser(_received);
    // The number of finished listings paces this test: 1 for opening, 2 for the empty folder, 3
    // for going back, 4 and 5 for the two levels down, 6 for the jump.
    QTRY_COMPARE(browser.listed.count(), 1);
    auto *back = browser.dialog.findChild<QPushButton *>(QStringLiteral("_backButton"));
    // The notice is a label inside the list view that exists from the start and is shown or
    // hidden, so one pointer serves the whole test.
    auto *empty = browser.view->findChild<QLabel *>();
    QVERIFY(empty);
    QCOMPARE(empty->text(), QStringLiteral("该文件夹为空"));
    QVERIFY(empty->isHidden());

    browser.click(browser.rowNamed(QStringLiteral("空")));
    QTRY_COMPARE(browser.listed.count(), 2);
    QCOMPARE(browser.model->rowCount(), 0);
    QVERIFY(!empty->isHidden());
    QCOMPARE(browser.breadcrumb(), (QStringList{key(ChatFolderReceived), "空"}));
    QVERIFY(back->isEnabled());

    // The click is handled synchronously and no event loop runs before the next check, so that
    // check sees the state before the reply can arrive.
    back->click();
    QVERIFY(empty->isHidden()); // hidden while loading
    QTRY_COMPARE(browser.listed.count(), 3);
    QVERIFY(empty->isHidden());
    QVERIFY(!back->isEnabled());

    browser.click(browser.rowNamed(QStringLiteral("图片")));
    QTRY_COMPARE(browser.listed.count(), 4);
    browser.click(browser.rowNamed(QStringLiteral("原图")));
    QTRY_COMPARE(browser.listed.count(), 5);
    QCOMPARE(browser.rowTexts(), QStringList{"  晚霞.jpg"});
    QCOMPARE(browser.breadcrumb(), (QStringList{key(ChatFolderReceived), "图片", "原图"}));
    // Entry 0 is the opened folder. The signal is emitted by hand in place of a click on the
    // breadcrumb, and the jump skips the level of 图片 on the way up.
    emit browser.dialog.findChild<AddressBarWidget *>()->buttonRow()->itemBtnClicked(0);
    QTRY_COMPARE(browser.listed.count(), 6);
    QCOMPARE(browser.breadcrumb(), QStringList{key(ChatFolderReceived)});
    QCOMPARE(browser.rowTexts().first(), QStringLiteral("空"));
}

void TestViewChatFile::delegateAreas_data()
{
    QTest::addColumn<QEvent::Type>("type");
    QTest::addColumn<QPoint>("point"); // within a row of 300 x 60 at (0, 60)
    QTest::addColumn<QString>("toolTip");
    QTest::addColumn<int>("cursor"); // -1: no changeCursor, 0 arrow, 1 pointing hand
    QTest::addColumn<int>("saveAs");
    QTest::addColumn<int>("clicked");
    // The x positions 30, 120 and 250 lie on the icon, the text and the button; y 90 is the middle
    // of a row that reaches from 60 to 119.
    QTest::newRow("move over the text") << QEvent::MouseMove << QPoint(120, 90) << "名称：<b>x</b>" << 0 << 0 << 0;
    QTest::newRow("move over the button") << QEvent::MouseMove << QPoint(250, 90) << QString() << 1 << 0 << 0;
    QTest::newRow("move over the icon") << QEvent::MouseMove << QPoint(30, 90) << QString() << 0 << 0 << 0;
    QTest::newRow("release on the button") << QEvent::MouseButtonRelease << QPoint(250, 90) << QString() << -1 << 1 << 0;
    QTest::newRow("release on the icon") << QEvent::MouseButtonRelease << QPoint(30, 90) << QString() << -1 << 0 << 1;
    // A release on the text opens the item just as one on the icon does; the button is the one
    // area here that answers differently.
    QTest::newRow("release on the text") << QEvent::MouseButtonRelease << QPoint(120, 90) << QString() << -1 << 0 << 1;
}

// The row's areas as the delegate reads the pointer, and the button's colour it paints.
void TestViewChatFile::delegateAreas()
{
    QFETCH(QEvent::Type, type);
    QFETCH(QPoint, point);
    QFETCH(QString, toolTip);
    QFETCH(int, cursor);
    QFETCH(int, saveAs);
    QFETCH(int, clicked);
    // Two rows, with the second one under test, so that the index agrees with an option rectangle
    // that starts one row height down.
    QStandardItemModel model(2, 1);
    auto *item = new QStandardItem(QStringLiteral("  <b>x</b>.txt"));
    // The tool tip is stored in its escaped form already, so the delegate has to show it unchanged
    // for the comparison below to hold.
    item->setData(gAppToolTipFromPlainText(QStringLiteral("名称：<b>x</b>")), ItemDataRole::CloudToolTip);
    model.setItem(1, item);
    const QModelIndex index = model.index(1, 0);
    ViewChatFileDelegate delegate;
    QSignalSpy cursors(&delegate, &ViewChatFileDelegate::changeCursor);
    QSignalSpy saves(&delegate, &ViewChatFileDelegate::saveAsBtnClicked);
    QSignalSpy clicks(&delegate, &ViewChatFileDelegate::itemClicked);
    QSignalSpy repaints(&model, &QAbstractItemModel::dataChanged);
    QStyleOptionViewItem option;
    option.rect = QRect(0, 60, 300, 60);
    // The tool tip text is global to the application, so one left by an earlier row is taken down
    // before it could pass for this row's.
    QToolTip::hideText();
    QMouseEvent event(type, point, point, type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    // The event goes straight to the delegate without a view, so the option's rectangle alone
    // decides which area the point falls into.
    delegate.editorEvent(&event, &model, option, index);

    // An empty column means that the tool tip is not looked at, not that none may show. The wait
    // is there because a tip may appear with a delay.
    if (!toolTip.isEmpty())
        QTRY_COMPARE(QToolTip::text(), gAppToolTipFromPlainText(toolTip));
    if (cursor >= 0) {
        QCOMPARE(cursors.count(), 1);
        QCOMPARE(cursors.first().first().toBool(), cursor == 1);
        QCOMPARE(delegate.hoveredIndex() == index, cursor == 1);
        // A move asks for one repaint wherever it lands in the row, so the row can be drawn in its
        // new hover state.
        QCOMPARE(repaints.count(), 1);
    } else {
        QCOMPARE(cursors.count(), 0);
    }
    QCOMPARE(saves.count(), saveAs);
    QCOMPARE(clicks.count(), clicked);

    // "另存为" is blue only while the pointer is over that row's button.
    QImage picture(300, 180, QImage::Format_RGB32);
    // A new QImage has undefined pixels, so without the fill some could happen to be blue. Its 180
    // lines hold three rows of 60, of which the middle one is painted.
    picture.fill(Qt::white);
    {
        // The painter lives in a block of its own so that painting has ended before the pixels are
        // read.
        QPainter painter(&picture);
        delegate.paint(&painter, option, index);
    }
    bool blue = false;
    const QRect button = ViewChatFileDelegate::buttonRect(option.rect);
    // One pixel of pure blue is enough. Letters drawn with smooth edges mix their colour with the
    // background there, so the whole button is searched instead of a single point.
    for (int x = button.left(); x <= button.right(); ++x) {
        for (int y = button.top(); y <= button.bottom(); ++y)
            blue = blue || picture.pixelColor(x, y) == QColor(QStringLiteral("#0000ff"));
    }
    // In the release rows the delegate has seen no move before, so no button counts as hovered and
    // the text must not be blue.
    QCOMPARE(blue, type == QEvent::MouseMove && cursor == 1);
}

void TestViewChatFile::preview_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("previewed");
    QTest::newRow("an upper-case document extension") << "方案.DOCX" << true;
    QTest::newRow("an archive") << "归档.zip" << false;
}

void TestViewChatFile::preview()
{
    QFETCH(QString, name);
    QFETCH(bool, previewed);
    // Declared before the browser and so destroyed after it: the answers are in place for as long
    // as the browser can raise a box.
    Answers answers;
    Browser browser(_received);
    QTRY_COMPARE(browser.listed.count(), 1);
    QSignalSpy previews(&browser.dialog, &ViewChatFileDialog::previewFile);
    const QModelIndex row = browser.rowNamed(name);
    browser.click(row);
    // Waits for either outcome, the signal or the box. A wrong one then fails at once in the
    // checks below instead of running into the time limit.
    QTRY_COMPARE(previews.count() + answers.boxes.size(), 1);
    if (previewed) {
        // The signal carries the server's id, the full name with its extension, the size and a
        // flag that is true here.
        QCOMPARE(previews.first(), (QVariantList{row.data(ItemDataRole::CloudItemId), name,
                                                 row.data(ItemDataRole::CloudSize).toLongLong(), true}));
    } else {
        QCOMPARE(answers.boxes, QStringList{"此文件不支持预览"});
    }
}

// The preview button of a folder attachment in the chat view opens the registered browser,
// whose previews reach the chat view's own preview signal.
void TestViewChatFile::previewButtonOpensBrowser()
{
    SessionModel chat;
    SessionTableView view;
    view.resize(800, 600);
    view.show();
    const QString partner = key(ChatFilesPartnerId);
    chat.setSessionMap({{QStringLiteral("id"), partner}});
    view.setModel(&chat);
    view.resetSession();
    chat.loadMessages(partner, 0, false, false, 0);
    // Rows alone are not enough, as the model can still be loading, so both conditions are waited
    // for. Reading a chat gets a longer limit than the default wait.
    QTRY_VERIFY_WITH_TIMEOUT(chat.rowCount() > 0 && !chat.isBusy(), 30000);
    IMPreviewButton *button = nullptr;
    for (IMPreviewButton *candidate : view.findChildren<IMPreviewButton *>()) {
        // A chat can show several preview buttons. The whole descriptor is compared, so this also
        // shows that the view built it field by field as the test's own helper did.
        if (gAppAttachmentInfo(candidate) == _received.info)
            button = candidate;
    }
    QVERIFY(button);
    QSignalSpy previews(&view, &SessionTableView::previewFileFromIM);
    Answers answers;
    bool opened = false;
    // The browser opened by the button runs modally and click() does not return until it is
    // closed. What is to be done inside it must therefore be handed over beforehand.
    answers.onBrowser = [&](ViewChatFileDialog *dialog) {
        auto *model = dialog->findChild<ViewChatFileModel *>();
        auto *list = dialog->findChild<QListView *>(QStringLiteral("_cloudListView"));
        // The result is kept in a variable because a QVERIFY in here would leave just the lambda.
        // The check after the click also catches a browser that never opened.
        opened = QTest::qWaitFor([&] { return model->rowCount() > 0; }, 30000);
        for (int row = 0; row < model->rowCount(); ++row) {
            if (model->index(row).data().toString() == QStringLiteral("  方案.DOCX")) {
                const QRect area = ViewChatFileDelegate::iconRect(list->visualRect(model->index(row)));
                QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, area.center());
            }
        }
    };
    button->click();
    QVERIFY(opened);
    QCOMPARE(previews.count(), 1);
    QCOMPARE(previews.first().at(1).toString(), QStringLiteral("方案.DOCX"));
    QCOMPARE(previews.first().at(3).toBool(), true);
}

void TestViewChatFile::saveAsFile_data()
{
    QTest::addColumn<bool>("circle");
    QTest::addColumn<bool>("browseOn");
    QTest::addColumn<bool>("typedFolder");
    QTest::newRow("a file") << false << false << false;
    QTest::newRow("browsing on before the version list arrives") << false << true << false;
    QTest::newRow("into a folder typed into the chooser") << false << false << true;
    QTest::newRow("a circle's file") << true << false << false;
}

// The local copy is the server's, reported once; the file clicked is the one saved, whatever
// the list shows when its version list arrives.
void TestViewChatFile::saveAsFile()
{
    QFETCH(bool, circle);
    QFETCH(bool, browseOn);
    QFETCH(bool, typedFolder);
    Answers answers;
    answers.path = newTarget();
    // newTarget makes target-N but not 新建 below it, so in this row the save has to create the
    // folder itself.
    if (typedFolder)
        answers.path += QStringLiteral("/新建");
    const QString name = circle ? QStringLiteral("说明.txt") : QStringLiteral("方案.DOCX");
    Browser browser(circle ? _circle : _received);
    QTRY_COMPARE(browser.listed.count(), 1);
    const QModelIndex row = browser.rowNamed(name);
    // Read before any browsing on, since the row's index stops standing for this file once the
    // list shows another folder.
    const QString md5 = row.data(ItemDataRole::CloudChecksum).toString();
    const QString id = row.data(ItemDataRole::CloudItemId).toString();
    // Holds the version list back for 1.5 seconds, which leaves time to open 图片 before it arrives.
    if (browseOn)
        fault(QStringLiteral("/pda/101/file/%1").arg(id), {{"delay_ms", 1500}});
    browser.click(row, true);
    if (browseOn) {
        browser.click(browser.rowNamed(QStringLiteral("图片")));
        QTRY_COMPARE(browser.listed.count(), 2);
    }
    QTRY_COMPARE_WITH_TIMEOUT(answers.boxes, QStringList{"下载成功"}, 60000);
    // Compares the complete list, so a stray temporary file or a second copy beside the saved file
    // would fail it.
    QCOMPARE(filesBelow(answers.path), QStringList{name});
    QCOMPARE(md5Of(QDir(answers.path).filePath(name)), md5);
    // The list shows 图片 by now, so the row saved above is gone and cannot be clicked again.
    if (browseOn)
        return;
    // A second save-as in the same browser is reported once too.
    answers.path = newTarget();
    browser.click(row, true);
    // Counts over both saves: one that reported twice would bring the list to more than the two
    // entries expected next.
    QTRY_COMPARE_WITH_TIMEOUT(answers.boxes.size(), 2, 60000);
    QCOMPARE(answers.boxes, (QStringList{"下载成功", "下载成功"}));
    QCOMPARE(md5Of(QDir(answers.path).filePath(name)), md5);
}

void TestViewChatFile::saveAsFolder_data()
{
    QTest::addColumn<bool>("circle");
    QTest::addColumn<int>("topFile"); // of 交付: comes last (0), fails (FileTransferTask::Failed) or is cancelled
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("route");
    const QString circleTree = QStringLiteral("GET /pda/{uid}/circle/{cid}/folder/{id}/download");
    const QString senderTree = QStringLiteral("GET /pda/{uid}/folder/{id}");
    // Held as int because the column is registered as int, and QtTest wants the streamed value to
    // be of the same type.
    const int failed = FileTransferTask::Failed;
    const int cancelled = FileTransferTask::Cancelled;
    QTest::newRow("received one-to-one: the sender's disk")
        << false << 0 << "图片" << QStringList{"图片/原图/晚霞.jpg", "图片/风景.png"} << senderTree;
    // No file task at all: the folder itself is reported.
    QTest::newRow("an empty folder") << false << 0 << "空" << QStringList() << senderTree;
    QTest::newRow("a circle's in a discussion: the circle's disk")
        << true << 0 << "交付" << QStringList{"交付/清单.txt", "交付/细节/图.txt"} << circleTree;
    // Before the failing row, whose failed task stays listed as not done.
    QTest::newRow("one file cancelled") << true << cancelled << "交付" << QStringList{"交付/细节/图.txt"} << circleTree;
    QTest::newRow("one file fails") << true << failed << "交付" << QStringList{"交付/细节/图.txt"} << circleTree;
}

// A sub-folder's save-as reports once, when every file of it has ended, and a success only when
// every one of them was done.
void TestViewChatFile::saveAsFolder()
{
    QFETCH(bool, circle);
    QFETCH(int, topFile);
    QFETCH(QString, folder);
    QFETCH(QStringList, files);
    QFETCH(QString, route);
    const Attachment &attachment = circle ? _circle : _received;
    const bool oneFails = topFile == FileTransferTask::Failed;
    // The top file of 交付 fails, or comes last (the box waits for it), or waits to be cancelled.
    if (circle) {
        // 2 seconds make the top file finish after its sibling, so a box shown too early would be
        // noticed. 30 seconds leave ample time to cancel while the details are awaited.
        const int delay = topFile == FileTransferTask::Cancelled ? 30000 : 2000;
        // By row: 0 gives a "delay_ms" of 2000, Cancelled one of 30000, and Failed a "result" of
        // 500 with no delay. The rows for a received folder set no fault.
        fault(QStringLiteral("/pda/101/fcommon/%1/get_download_info").arg(_deliveryFileId),
              {{oneFails ? "result" : "delay_ms", oneFails ? 500 : delay}});
    }
    Answers answers;
    answers.path = newTarget();
    // The tasks of the save-as not done when the box showed: none still waiting or running.
    QList<int> openStates;
    // Read from the database inside the box's callback: a task still unfinished when the report
    // comes is caught here, while a later look could find it completed.
    answers.onBox = [&] {
        const FileTransferTaskList tasks = UserDatabase().chatTransferTasks(attachment.info.value(FieldOwnerId),
                                                                            attachment.info.value(FieldMessageId));
        for (const FileTransferTask &task : tasks)
            openStates << task.state;
    };
    Browser browser(attachment);
    QTRY_COMPARE(browser.listed.count(), 1);
    browser.click(browser.rowNamed(folder), true);
    if (topFile == FileTransferTask::Cancelled) {
        // Cancelled while it waits for its download details, the way the transfer list does it.
        FileTransferTask top;
        // The connection lives as long as this object. It ends with the block, before the variable
        // that the lambda writes to goes away.
        QObject context;
        connect(_queue.get(), &FileTransferTaskQueue::stateChanged, &context, [&](const FileTransferTask &task) {
            // Several files report through the same signal. The top file is known by its id, and
            // its latest unfinished state is the one to cancel.
            if (task.rid == _deliveryFileId && !FileTransferTask::isFinishedState(task.state))
                top = task;
        });
        // Cancelling waits until the queue has a loader for the task, so the cancel meets a
        // download under way and not one still to be started.
        QTRY_VERIFY_WITH_TIMEOUT(_queue->hasLoader(top), 30000);
        QVERIFY(_queue->cancelTask(top));
    }
    QTRY_COMPARE_WITH_TIMEOUT(answers.boxes.size(), 1, 60000);
    // Any value but 0 means that one file did not arrive, and one is enough to report the whole
    // folder as failed.
    QCOMPARE(answers.boxes, QStringList{topFile ? "下载失败" : "下载成功"});
    // After a failure the failed task is the one entry left, whereas a cancelled or completed task
    // leaves none.
    QCOMPARE(openStates, oneFails ? QList<int>{FileTransferTask::Failed} : QList<int>());
    QCOMPARE(filesBelow(answers.path), files);
    // Checked apart from the files because filesBelow does not list folders: saving 空 has to
    // create the folder although nothing goes into it.
    QVERIFY(QFileInfo(QDir(answers.path).filePath(folder)).isDir());
    // The tree of the folder, sub-folders included, is fetched in a single request.
    QCOMPARE(_server.requestCount(route), 1);
}

void TestViewChatFile::hostileFileNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("..") << "..";
    QTest::newRow("a slash in the name") << "a/b";
    QTest::newRow("a slash in the extension") << "x.t/xt";
    QTest::newRow("a backslash") << "a\\b";
}

// A sender's file name that would leave the chosen folder: "下载失败", nothing queued.
void TestViewChatFile::hostileFileNames()
{
    QFETCH(QString, name);
    // The number keeps the names apart for the data rows, as folders() finds a folder by its name
    // alone.
    const QString folderName = QStringLiteral("险名%1").arg(++_names);
    const Attachment attachment = fromZhang(folderName);
    QVERIFY(!attachment.info.value(FieldId).isEmpty());
    QVERIFY(!addFile(attachment.info.value(FieldId), name, "bad").isEmpty());
    Answers answers;
    answers.path = newTarget();
    Browser browser(attachment);
    QTRY_COMPARE(browser.listed.count(), 1);
    // The file is listed in spite of its name; the refusal is expected at the save, not in the
    // listing.
    QCOMPARE(browser.model->rowCount(), 1);
    browser.click(browser.model->index(0), true);
    QTRY_COMPARE_WITH_TIMEOUT(answers.boxes, QStringList{"下载失败"}, 30000);
    // Tasks are stored by sender and message. As the message was made for this row, an entry found
    // here could only come from this save.
    QVERIFY(UserDatabase().chatTransferTasks(key(ChatFilesPartnerId), attachment.info.value(FieldMessageId)).isEmpty());
    QCOMPARE(filesBelow(answers.path), QStringList());
}

// A folder whose folders and files carry such names writes nothing outside the chosen folder.
void TestViewChatFile::hostileFolderStaysInside()
{
    const Attachment attachment = fromZhang(QStringLiteral("险名集"));
    const QString inner = addFolder(attachment.info.value(FieldId), QStringLiteral("里面"));
    // Names that mean the parent folder or hold a separator are given to folders here and to files
    // in the next loop, since a path is put together from both.
    for (const QString &name : {QStringLiteral(".."), QStringLiteral("a/b"), QStringLiteral("a\\b")})
        QVERIFY(!addFile(addFolder(inner, name), QStringLiteral("f.txt"), "x").isEmpty());
    for (const char *name : {"..", "a/b", "x.t/xt", "a\\b"})
        QVERIFY(!addFile(inner, name, "y").isEmpty());
    // An ordinary file among the others: finding it at the end shows that the save did run and was
    // not simply given up.
    QVERIFY(!addFile(inner, QStringLiteral("好.txt"), "z").isEmpty());
    const QString outer = newTarget();
    Answers answers;
    // The chosen folder lies one level below the one inspected, so a file written one level too
    // high still turns up in filesBelow(outer).
    answers.path = outer + QStringLiteral("/chosen");
    Browser browser(attachment);
    QTRY_COMPARE(browser.listed.count(), 1);
    browser.click(browser.rowNamed(QStringLiteral("里面")), true);
    // Only the number of boxes is checked; whether such a folder counts as done or failed is left
    // open here.
    QTRY_COMPARE_WITH_TIMEOUT(answers.boxes.size(), 1, 60000);
    for (const QString &path : filesBelow(outer))
        QVERIFY2(path.startsWith(QStringLiteral("chosen/里面/")), qPrintable(path));
    QVERIFY(filesBelow(outer).contains(QStringLiteral("chosen/里面/好.txt")));
}

// Names from other users show as written: the title, the breadcrumb and the tool tips.
void TestViewChatFile::markupNames()
{
    const QString name = QStringLiteral("<b>粗</b>");
    const Attachment attachment = fromZhang(name);
    QVERIFY(!addFile(attachment.info.value(FieldId), QStringLiteral("<i>斜</i>.txt"), "t").isEmpty());
    Browser browser(attachment);
    QTRY_COMPARE(browser.listed.count(), 1);
    QVERIFY(showsPlainText(browser.dialog, name));
    QCOMPARE(browser.breadcrumb(), QStringList{name});
    const QString toolTip = browser.model->index(0).data(ItemDataRole::CloudToolTip).toString();
    // The tags have to arrive escaped, "<i>" as "&lt;i&gt;", because a tool tip draws text that
    // looks like markup as rich text.
    QVERIFY2(toolTip.contains(QStringLiteral("&lt;i&gt;斜&lt;/i&gt;")), qPrintable(toolTip));
    // Qt's item views show the standard tool tip role by themselves. It has to stay empty so that
    // the delegate's own tip, shown over the text area, is the only one.
    QVERIFY(!browser.model->index(0).data(Qt::ToolTipRole).isValid());
}

void TestViewChatFile::failedVersionList()
{
    Answers answers;
    answers.path = newTarget();
    Browser browser(_received);
    QTRY_COMPARE(browser.listed.count(), 1);
    const QModelIndex row = browser.rowNamed(QStringLiteral("归档.zip"));
    // Set after the listing, because the path needs the file's id from its row, and before the
    // click that asks for the version list.
    fault(QStringLiteral("/pda/101/file/%1").arg(row.data(ItemDataRole::CloudItemId).toString()), {{"result", 500}});
    browser.click(row, true);
    // The text names the step that failed, which sets it apart from the plain "下载失败" of a transfer
    // that did not succeed.
    QTRY_COMPARE_WITH_TIMEOUT(answers.boxes, QStringList{"下载失败: 获取文件版本失败"}, 30000);
    QCOMPARE(filesBelow(answers.path), QStringList());
}

void TestViewChatFile::failedListing()
{
    // The reply carries an error result together with a message, and that message is expected word
    // for word in the box.
    fault(QStringLiteral("/pda/101/received/%1/folder/%2")
              .arg(_received.info.value(FieldOwnerId), _received.info.value(FieldId)),
          {{"result", 601}, {"message", "文件夹不存在"}});
    Answers answers;
    Browser browser(_received);
    QTRY_COMPARE(browser.failed.count(), 1);
    QCOMPARE(answers.boxes, QStringList{"文件夹不存在"});
    // With no listing to show, the browser has to close by itself, without a further action of the
    // user.
    QVERIFY(!browser.dialog.isVisible());
}

// Supplies main() with an application object, which the widgets need. The include after it brings
// in the moc output, required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestViewChatFile)
#include "tst_viewchatfile.moc"
