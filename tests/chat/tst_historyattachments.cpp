/*
 * Builds history attachment blocks from a message map, an attachment map and a context, then
 * inspects the resulting widgets: button texts, labels, style sheets, tool tips and the descriptor
 * list. The helpers at the top supply valid input, and a test overrides the keys it is about.
 * initTestCase() prepares the shared user environment before the other slots run. The context
 * carries a null database except in downloaded(), which records a finished transfer first and then
 * builds the block that has to find it.
 */
#include "HistoryAttachmentBlock.h"

#include "ChatAttachmentInfo.h"
#include "FileTransferTask.h"
#include "IMDownLoadButton.h"
#include "IMOpenDirButton.h"
#include "IMPreviewButton.h"
#include "IMProgressBar.h"
#include "IMUpdateButton.h"
#include "MetaTypes.h"
#include "NetTestEnvironment.h"
#include "UserDatabase.h"

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The viewer's id, used both for the environment's user and in the contexts. A message from this
// id is the viewer's own; "102" stands for somebody else.
const QString kMe = QStringLiteral("101");
// actionTexts() recognises an action by these exact captions and skips push buttons with other
// texts. A caption changed in the block alone would make its button disappear from the result.
const QStringList kActions{QStringLiteral("另存为"), QStringLiteral("转存"), QStringLiteral("更新文件")};
const QString kDeleted = QStringLiteral("该附件已删除");

// The default id matters to downloaded(): a transfer counts as belonging to this message when it
// was recorded under "m1".
QVariantMap message(const QString &senderId, const QString &id = QStringLiteral("m1"))
{
    return {{"id", id}, {"from_user_id", senderId}, {"time", "2026-12-01 09:00:00"}};
}

// The codes may be plain strings or maps with a "code" key; buttons_data() mixes both forms. The
// version "3" and folder "40" come back in the update button's property, which commaName() checks.
QVariantMap fileAttachment(const QVariantList &codes = {}, bool fromGroup = false)
{
    return {{"id", "7"},           {"type", "file"},         {"name", "季度预算"},          {"ext_type", "xlsx"},
            {"size", 2048},        {"permission_arr", codes}, {"is_from_group", fromGroup}, {"file_version", "3"},
            {"folder_remote_id", "40"}};
}

// Leaves out the extension, version and group keys, so these tests also run the block on a map
// that lacks them. buttons() adds the group flag itself.
QVariantMap folderAttachment(const QVariantList &codes = {})
{
    return {{"id", "8"}, {"type", "folder"}, {"name", "预算资料"}, {"size", 0}, {"permission_arr", codes}};
}

// The texts of the block's action buttons, in layout order.
QStringList actionTexts(const QWidget &block)
{
    QStringList texts;
    for (const QPushButton *button : block.findChildren<QPushButton *>()) {
        if (kActions.contains(button->text()))
            texts << button->text();
    }
    return texts;
}

// A transfer counts as an earlier download by its type and final state together with its ids. The
// session id takes the message id, and rid the id of the file; for a file inside a folder, pid
// names the folder it came with.
FileTransferTask finishedDownload(const QString &rid, const QString &pid, const QString &uid, const QString &sessionId,
                                  const QString &path)
{
    FileTransferTask task;
    task.id = FileTransferTask::newTaskId();
    task.rid = rid;
    task.pid = pid;
    task.uid = uid;
    task.sessionid = sessionId;
    task.type = FileTransferTask::Download;
    task.state = FileTransferTask::Done;
    task.path = path;
    return task;
}

} // namespace

// One attachment of a history message: which actions the viewer gets, the deleted look, an
// earlier download, the frame of joined blocks, the preview tip and the descriptor the
// buttons carry.
class TestHistoryAttachments : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void buttons_data();
    void buttons();
    void deletedLook();
    void downloaded_data();
    void downloaded();
    void borders_data();
    void borders();
    void toolTip_data();
    void toolTip();
    void nameButton_data();
    void nameButton();
    void commaName();
    void forwardsButtonSignals();

private:
    NetTestEnvironment _environment;
    QTemporaryDir _dir;
};

void TestHistoryAttachments::initTestCase()
{
    // A signal spy can record only argument types known to the meta-type system, so registration
    // comes before the tests that spy on signals carrying a FileTransferTask.
    gAppRegisterMetaTypes();
    _environment.user().setUid(kMe);
    // Points the user's sync folder at a temporary directory, which is removed together with the
    // test object.
    _environment.user().setSyncDirPath(_dir.path());
}

// In chat type 0 the sender's own item gets save-as, plus update if it is a file, whatever the
// codes say. For other senders, and for own items in types 10 and 11, the codes alone decide.
// Changing one of these rules means checking the rows for both senders and both kinds of chat.
void TestHistoryAttachments::buttons_data()
{
    QTest::addColumn<QString>("sender");
    QTest::addColumn<uint>("chatType");
    QTest::addColumn<QVariantList>("codes");
    QTest::addColumn<bool>("fromGroup");
    QTest::addColumn<bool>("isFile");
    QTest::addColumn<QStringList>("expected");
    const QVariantMap download{{"code", "file_download"}};
    // For an item from a group, these four codes together grant the update action. The row using
    // mid(0, 3) drops file_move and loses the action, and the same four grant nothing when the
    // group flag is off.
    const QVariantList fourGroupCodes{"file_remark", QVariantMap{{"code", "file_rename"}}, "file_del", "file_move"};
    QTest::newRow("own file, ordinary chat") << kMe << 0u << QVariantList{} << false << true
                                             << QStringList{"另存为", "更新文件"};
    QTest::newRow("own folder, ordinary chat") << kMe << 0u << QVariantList{} << false << false
                                               << QStringList{"另存为"};
    // A copy code does not give the owner a copy button in an ordinary chat.
    QTest::newRow("own file, ordinary chat, dump code") << kMe << 0u << QVariantList{"file_dump"} << false << true
                                                        << QStringList{"另存为", "更新文件"};
    QTest::newRow("other, download and dump, both forms") << "102" << 0u << QVariantList{download, "file_dump"} << false
                                                          << true << QStringList{"另存为", "转存"};
    QTest::newRow("other, with file_edit") << "102" << 0u << QVariantList{"file_download", "file_dump", "file_edit"}
                                           << false << true << QStringList{"另存为", "转存", "更新文件"};
    QTest::newRow("other, nothing") << "102" << 0u << QVariantList{} << false << true << QStringList{};
    // The folder codes work on files too, so the item's type does not filter them.
    QTest::newRow("other, folder codes on a file") << "102" << 0u << QVariantList{"folder_download", "folder_dump"}
                                                   << false << true << QStringList{"另存为", "转存"};
    QTest::newRow("from group, the four codes") << "102" << 0u << fourGroupCodes << true << true
                                                << QStringList{"更新文件"};
    QTest::newRow("from group, three of them") << "102" << 0u << fourGroupCodes.mid(0, 3) << true << true
                                               << QStringList{};
    // Outside a group file_edit is enough for updating; with the group flag set it has no effect
    // by itself.
    QTest::newRow("from group, file_edit only") << "102" << 0u << QVariantList{"file_edit"} << true << true
                                                << QStringList{};
    QTest::newRow("not from group, the four codes") << "102" << 0u << fourGroupCodes << false << true
                                                    << QStringList{};
    QTest::newRow("own in type 10, dump only") << kMe << 10u << QVariantList{"file_dump"} << false << true
                                               << QStringList{"转存"};
    QTest::newRow("own in type 11, nothing") << kMe << 11u << QVariantList{} << false << true << QStringList{};
    QTest::newRow("own in type 10, file_edit") << kMe << 10u << QVariantList{"file_edit"} << false << true
                                               << QStringList{"更新文件"};
    // file_edit is among the codes, yet no update action is expected: updating is for files only.
    QTest::newRow("other folder, every code") << "102" << 0u
                                              << QVariantList{"folder_download", "folder_dump", "file_edit"} << false
                                              << false << QStringList{"另存为", "转存"};
}

void TestHistoryAttachments::buttons()
{
    QFETCH(QString, sender);
    QFETCH(uint, chatType);
    QFETCH(QVariantList, codes);
    QFETCH(bool, fromGroup);
    QFETCH(bool, isFile);
    QFETCH(QStringList, expected);
    QVariantMap attachment = isFile ? fileAttachment(codes, fromGroup) : folderAttachment(codes);
    // folderAttachment() has no such key, so it is set here for both kinds of item.
    attachment.insert("is_from_group", fromGroup);
    // The fields are the viewer's id, the chat type, a string that ends up last in the descriptor,
    // and the database, which is null when no earlier download should be found.
    HistoryAttachmentBlock::Context context{kMe, chatType, QString(), nullptr};
    HistoryAttachmentBlock block(message(sender), attachment, 0, 1, context);
    QCOMPARE(actionTexts(block), expected);
    // dumpButton() must be null exactly when copying is not offered, so callers have to check it
    // before use.
    QCOMPARE(block.dumpButton() != nullptr, expected.contains("转存"));
    // The open-folder button is always there, hidden while nothing was downloaded.
    const QList<IMOpenDirButton *> openDirs = block.findChildren<IMOpenDirButton *>();
    QCOMPARE(openDirs.size(), 1);
    // The block itself is not shown in this test, which makes isVisible() false for all its
    // children. isHidden() tells whether this button was hidden explicitly.
    QVERIFY(openDirs.first()->isHidden());
}

void TestHistoryAttachments::deletedLook()
{
    // A gone item still comes with every other key (and codes that would give every action).
    QVariantMap attachment = fileAttachment({"file_download", "file_dump", "file_edit"});
    // The id "-1" alone selects the deleted look; the type, name and codes stay as they were for a
    // live item.
    attachment.insert("id", "-1");
    HistoryAttachmentBlock::Context context{kMe, 0, QStringLiteral("c1"), nullptr};
    HistoryAttachmentBlock block(message("102"), attachment, 0, 1, context);
    QVERIFY(block.findChildren<QPushButton *>().isEmpty());
    QVERIFY(block.findChildren<QProgressBar *>().isEmpty());
    QVERIFY(!block.dumpButton());
    // The descriptor keeps its full length with empty strings, so reading it by field index stays
    // within range for a deleted item as well.
    QCOMPARE(block.info(), QVector<QString>(FieldCount).toList());
    const QList<QLabel *> labels = block.findChildren<QLabel *>();
    // The labels come in order: the icon with its tip, the text, and a line one pixel high.
    QCOMPARE(labels.size(), 3);
    QCOMPARE(labels.at(0)->toolTip(), kDeleted);
    QVERIFY(!labels.at(0)->pixmap(Qt::ReturnByValue).isNull());
    QCOMPARE(labels.at(1)->text(), kDeleted);
    QCOMPARE(labels.at(1)->styleSheet(), QStringLiteral("color:#676767;"));
    QCOMPARE(labels.at(2)->styleSheet(),
             QStringLiteral("background-color: rgb(219,219,219);min-height:1px; max-height:1px;"));
}

void TestHistoryAttachments::downloaded_data()
{
    QTest::addColumn<bool>("isFile");
    QTest::addColumn<QString>("recordedFor"); // the message the download was recorded under
    QTest::addColumn<QString>("taskPath");    // below the temporary folder
    QTest::addColumn<QString>("shown");       // what the open-folder button shows; empty: hidden
    QTest::newRow("file") << true << "m1" << "dl/季度预算.xlsx" << "dl/季度预算.xlsx";
    // The recorded path is that of a single file, dl/预算资料/sub/a.txt. The button must show the path
    // cut after the component that matches the folder's name, dl/预算资料.
    QTest::newRow("folder: its downloaded top folder") << false << "m1" << "dl/预算资料/sub/a.txt" << "dl/预算资料";
    // The attachment id matches, but the transfer was recorded under "m2" while the block belongs
    // to "m1", so it must not count.
    QTest::newRow("another message's download") << true << "m2" << "dl/季度预算.xlsx" << "";
}

void TestHistoryAttachments::downloaded()
{
    QFETCH(bool, isFile);
    QFETCH(QString, recordedFor);
    QFETCH(QString, taskPath);
    QFETCH(QString, shown);
    // Each row gets its own folder and database, so a record from one row cannot satisfy the next.
    // The folder is declared first and so destroyed last, after the database object that uses a
    // file in it.
    QTemporaryDir dir;
    UserDatabase database(dir.filePath(QStringLiteral("user.db")));
    QVERIFY(database.isOpen());
    // No file is created at this path; the expected result rests on the recorded task alone. In
    // the folder case the task's own rid is 81, so the match with folder 8 has to come from the
    // group string "g1|8|预算资料".
    const QString path = dir.filePath(taskPath);
    // A folder's files carry the folder id in their group, the top folder's name last.
    const FileTransferTask task = isFile
        ? finishedDownload("7", QString(), "102", recordedFor, path)
        : finishedDownload("81", QStringLiteral("g1|8|预算资料"), "102", recordedFor, path);
    // The record has to be stored before the block is built, since nothing later in the test asks
    // the block to look again.
    QVERIFY(database.insertTransferTask(task));

    HistoryAttachmentBlock::Context context{kMe, 0, QString(), &database};
    HistoryAttachmentBlock block(message("102"), isFile ? fileAttachment({"file_download"}) : folderAttachment(), 0, 1,
                                 context);
    auto *bar = block.findChild<IMProgressBar *>();
    QVERIFY(bar);
    auto *openDir = block.findChild<IMOpenDirButton *>();
    QVERIFY(openDir);
    const QString baseSheet =
        QStringLiteral("#IMProgressBar{background-color: #ebebeb;border:0px;min-height: 1px; max-height: 1px;}");
    // Without a matching download the bar keeps its plain style and the local path stays empty.
    // The return ends the row here, because the remaining checks describe a download that was
    // found.
    if (shown.isEmpty()) {
        QVERIFY(bar->value() != 100);
        QCOMPARE(bar->styleSheet(), baseSheet);
        QVERIFY(openDir->isHidden());
        QCOMPARE(block.info().at(FieldLocalPath), QString());
        return;
    }
    QCOMPARE(bar->value(), 100);
    QCOMPARE(bar->styleSheet(),
             baseSheet + " #IMProgressBar::chunk { border-image: url(:/images/sync/progress_chunk_secc.png);}");
    QVERIFY(!openDir->isHidden());
    QCOMPARE(openDir->path(), dir.filePath(shown));
    // For a folder the two paths differ: the button opens the top folder, while the descriptor
    // keeps the path of the recorded file.
    QCOMPARE(block.info().at(FieldLocalPath), path);
}

// Position 0 gets the top edge and upper corners, position count - 1 the bottom edge and lower
// corners, and a block in between only the sides. With a count of 1 both ends coincide and the
// short form with a full border applies. The sheets are compared as text, so even the order of the
// properties matters.
void TestHistoryAttachments::borders_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("expected");
    const QString first = "#attachWidget {border-left:1px solid #ebebeb;border-top:1px solid #ebebeb;border-right:1px "
                          "solid #ebebeb;border-top-left-radius:5px;border-top-right-radius:5px;}";
    const QString last = "#attachWidget {border-left:1px solid #ebebeb;border-bottom:1px solid #ebebeb;border-right:1px "
                         "solid #ebebeb;border-bottom-left-radius:5px;border-bottom-right-radius:5px;}";
    QTest::newRow("alone") << 0 << 1 << "#attachWidget {border:1px solid #ebebeb;border-radius:5px;}";
    QTest::newRow("first of two") << 0 << 2 << first;
    QTest::newRow("last of two") << 1 << 2 << last;
    QTest::newRow("first of three") << 0 << 3 << first;
    QTest::newRow("middle of three") << 1 << 3
                                     << "#attachWidget {border-left:1px solid #ebebeb;border-right:1px solid #ebebeb;}";
    QTest::newRow("last of three") << 2 << 3 << last;
}

void TestHistoryAttachments::borders()
{
    QFETCH(int, position);
    QFETCH(int, count);
    QFETCH(QString, expected);
    HistoryAttachmentBlock::Context context{kMe, 0, QString(), nullptr};
    // The deleted look is framed the same way.
    for (const QString &id : {QStringLiteral("7"), QStringLiteral("-1")}) {
        QVariantMap attachment = fileAttachment();
        attachment.insert("id", id);
        HistoryAttachmentBlock block(message("102"), attachment, position, count, context);
        // The sheet selects by this name, which keeps the frame off the child widgets; renaming
        // the block would drop the frame.
        QCOMPARE(block.objectName(), QStringLiteral("attachWidget"));
        QCOMPARE(block.styleSheet(), expected);
    }
}

// The type is decided before the extension: with an empty type even "png" gives the folder tip.
// For files the extension is matched regardless of case, and an empty one counts as a picture.
void TestHistoryAttachments::toolTip_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("expected");
    QTest::newRow("PNG") << "file" << "PNG" << "点击预览图片";
    QTest::newRow("no extension") << "file" << "" << "点击预览图片";
    QTest::newRow("pdf") << "file" << "pdf" << "点击预览文件";
    QTest::newRow("folder") << "folder" << "" << "点击查看文件夹";
    QTest::newRow("no type: a folder") << "" << "png" << "点击查看文件夹";
}

void TestHistoryAttachments::toolTip()
{
    QFETCH(QString, type);
    QFETCH(QString, extension);
    QFETCH(QString, expected);
    QVariantMap attachment = fileAttachment();
    attachment.insert("type", type);
    attachment.insert("ext_type", extension);
    HistoryAttachmentBlock::Context context{kMe, 0, QString(), nullptr};
    HistoryAttachmentBlock block(message("102"), attachment, 0, 1, context);
    const QList<IMPreviewButton *> previews = block.findChildren<IMPreviewButton *>();
    QCOMPARE(previews.size(), 2); // the icon, then the name
    QCOMPARE(previews.first()->toolTip(), expected);
    QCOMPARE(previews.first()->size(), QSize(50, 50));
}

void TestHistoryAttachments::nameButton_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");
    // A single ampersand in a button's text marks a shortcut key and is not drawn, so it has to be
    // doubled to appear.
    QTest::newRow("ampersand") << "A&B" << "A&&B.xlsx";
    // An empty expected text makes nameButton() check the elision instead, as the exact cut
    // depends on the font.
    QTest::newRow("long") << QString(80, QChar(0x9884)) << QString();
}

void TestHistoryAttachments::nameButton()
{
    QFETCH(QString, name);
    QFETCH(QString, shown);
    QVariantMap attachment = fileAttachment();
    attachment.insert("name", name);
    HistoryAttachmentBlock::Context context{kMe, 0, QString(), nullptr};
    HistoryAttachmentBlock block(message("102"), attachment, 0, 1, context);
    // value(1) yields a null pointer when the list is too short, so the next check fails cleanly
    // where at(1) would assert.
    IMPreviewButton *nameButton = block.findChildren<IMPreviewButton *>().value(1);
    QVERIFY(nameButton);
    const QString full = name + ".xlsx";
    // The tip holds the whole name even when the button shows a shortened one. It is escaped
    // because tool tips can be read as rich text, where characters such as "&" and "<" have a
    // meaning.
    QVERIFY2(nameButton->toolTip().contains(full.toHtmlEscaped()), qPrintable(nameButton->toolTip()));
    if (!shown.isEmpty()) {
        QCOMPARE(nameButton->text(), shown);
    } else {
        // Elided on the right to 350 px.
        QVERIFY(nameButton->text().endsWith(QChar(0x2026)));
        QVERIFY(nameButton->fontMetrics().horizontalAdvance(nameButton->text()) <= 350);
    }
}

// A comma in the name must not split or shift the descriptor, which would happen if the fields
// were joined with commas and split again.
void TestHistoryAttachments::commaName()
{
    QVariantMap attachment = fileAttachment({"file_download", "file_dump", "file_edit"});
    attachment.insert("name", "预算,第二版");
    HistoryAttachmentBlock::Context context{kMe, 0, QStringLiteral("c9"), nullptr};
    HistoryAttachmentBlock block(message("102"), attachment, 0, 1, context);
    // After the first two values come the attachment id, the name with its extension, the size,
    // the message id, the local path (empty, as nothing was downloaded), the sender and the
    // context's string.
    const QStringList expected{"0", "-1", "7", "预算,第二版.xlsx", "2048", "m1", "", "102", "c9"};
    QCOMPARE(block.info(), expected);
    // Every button of the block carries the same nine fields.
    int carriers = 0;
    // Widgets without the property are skipped, so a button that lost its descriptor would go
    // unnoticed here; the count after the loop catches that. All three codes are granted above so
    // that every action button exists.
    for (const QWidget *widget : block.findChildren<QWidget *>()) {
        if (!widget->property("attachmentInfo").isValid())
            continue;
        ++carriers;
        QCOMPARE(gAppAttachmentInfo(widget), expected);
    }
    // icon, name, progress line, open folder, save as, copy, update
    QCOMPARE(carriers, 7);
    QVERIFY(block.dumpButton());
    QCOMPARE(gAppAttachmentInfo(block.dumpButton()), expected);
    auto *update = block.findChild<IMUpdateButton *>();
    QVERIFY(update);
    // The update button carries a second list: the sender, the file version and the remote folder
    // id from the attachment map.
    QCOMPARE(update->property("updateInfo").toStringList(), (QStringList{"102", "3", "40"}));
}

// What the buttons report reaches the history view through the block.
void TestHistoryAttachments::forwardsButtonSignals()
{
    HistoryAttachmentBlock::Context context{kMe, 0, QString(), nullptr};
    // The two codes are needed to create the save-as and update buttons that the test looks up
    // below.
    HistoryAttachmentBlock block(message("102"), fileAttachment({"file_download", "file_edit"}), 0, 1, context);
    // The spies have to be connected before the first emit, as they record only what is sent
    // afterwards.
    QSignalSpy previews(&block, &HistoryAttachmentBlock::previewFileFromBtn);
    QSignalSpy failures(&block, &HistoryAttachmentBlock::fileDownloadFailed);
    QSignalSpy updates(&block, &HistoryAttachmentBlock::updateToCloudDiskReturnSignal);
    const QList<IMPreviewButton *> previewButtons = block.findChildren<IMPreviewButton *>();
    QCOMPARE(previewButtons.size(), 2);
    FileTransferTask task;
    task.error_desc = QStringLiteral("磁盘已满");
    for (IMPreviewButton *button : previewButtons) {
        // The test emits the buttons' own signals directly, so no click, transfer or network reply
        // is needed to exercise the forwarding.
        emit button->previewFileFromBtn("7", "季度预算.xlsx", 2048, true);
        emit button->fileDownloadFailed(task);
    }
    auto *saveAs = block.findChild<IMDownLoadButton *>();
    QVERIFY(saveAs);
    emit saveAs->fileDownloadFailed(task);
    auto *update = block.findChild<IMUpdateButton *>();
    QVERIFY(update);
    emit update->updateToCloudDiskReturnSignal(QStringLiteral("无权更新"));
    QCOMPARE(previews.size(), 2);
    QCOMPARE(previews.first(), (QVariantList{"7", "季度预算.xlsx", qint64(2048), true}));
    // Two failures come from the icon and name buttons and one from save-as. A count above three
    // would mean that a button is connected twice.
    QCOMPARE(failures.size(), 3);
    QCOMPARE(failures.first().first().value<FileTransferTask>().error_desc, task.error_desc);
    QCOMPARE(updates.size(), 1);
    QCOMPARE(updates.first().first().toString(), QStringLiteral("无权更新"));
}

// Supplies main() with the application object that widgets need. The moc file is included after it
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestHistoryAttachments)
#include "tst_historyattachments.moc"
