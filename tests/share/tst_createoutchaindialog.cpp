// The create-link dialog against a hand-shaped server: the request body it sends, the "生成"
// button while a request runs, a created link whose details failed, the created page, copy,
// mail and saving the QR code through the folder chooser.
#include "BaseRestClient.h"
#include "CreateOutChainDialog.h"
#include "DialogAutoAnswer.h"
#include "FileDialogChoice.h"
#include "HTTPRequestQueue.h"
#include "AppSettings.h"
#include "NamedChild.h"
#include "NetTestEnvironment.h"
#include "OfflineInsideLoop.h"
#include "OutChainTextEdit.h"
#include "SessionFixture.h"
#include "ShareWindows.h"
#include "TestHttpServer.h"
#include "WindowRegistry.h"

#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QUrlQuery>
#include <QtTest>

#include <memory>

namespace {

// Has to match the dialog's own hint letter for letter. The box holds it as real text, which is
// why toPlainText() returns it and why it must be kept out of the note that is sent.
const QString kHint = QStringLiteral("不超过150字...");

// Answers the folder chooser with a folder (none: the user cancels) and records every
// message box's text and how often the chooser was asked.
class UserAnswers
{
public:
    // An empty folder means the user cancels the chooser. The callback holds this object's
    // address, so the object must stay where it was made while dialogs are being answered.
    explicit UserAnswers(const QString &folder = QString())
        : _folder(folder)
        , _scope([this](QDialog *dialog) { return answer(dialog); })
    {
    }
    QStringList boxes;
    int choosers = 0;

private:
    // Returns the result code the dialog is to end with. Whatever is not a file chooser is taken
    // as a message box, recorded and accepted.
    int answer(QDialog *dialog)
    {
        auto *chooser = qobject_cast<QFileDialog *>(dialog);
        if (!chooser) {
            boxes << SessionFixture::messageText(dialog);
            return QDialog::Accepted;
        }
        // Counted before the folder is looked at, so a cancelled chooser counts too.
        ++choosers;
        if (_folder.isEmpty())
            return QDialog::Rejected;
        // Splits the folder the way a user picks it: for "/tmp/x/chosen" the chooser shows
        // "/tmp/x" and "chosen" goes into its name field.
        const QFileInfo folder(_folder);
        chooser->setDirectory(folder.absolutePath());
        // This field belongs to Qt's own file dialog; a chooser without it is treated as
        // cancelled.
        auto *nameEdit = chooser->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        if (!nameEdit)
            return QDialog::Rejected;
        nameEdit->setText(folder.fileName());
        dialog->accept(); // what the OK button does
        // The chooser may refuse the name and stay open, so its real result is returned rather
        // than a fixed Accepted.
        return chooser->result();
    }

    QString _folder;
    // Declared last: it starts when the other members are ready and ends before they are
    // destroyed, so the callback does not meet a half-built or half-destroyed object.
    DialogAutoAnswer::Scope _scope;
};

// Catches what the dialog hands to the desktop's mail program.
class MailCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    // QDesktopServices calls this by its name, so it has to remain an invokable slot with a single
    // QUrl argument.
    void open(const QUrl &url) { urls << url; }
};

} // namespace

// Each test gets its own server and request queue, so requests are counted from zero. Creating a
// link takes two steps: a POST to createPath() that returns an id, then a GET of that id's
// details, which fill the created page. Tests steer the dialog by changing the canned reply of
// either path and judge it by the requests that arrived.
class TestCreateOutChainDialog : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void body_data();
    void body();
    void tooLongNoteSendsNothing();
    void registryPassesItsArguments();
    void buttonDisabledWhileCreating();
    void createFailureAllowsRetry();
    void detailFailureThenSecondPressCreatesNoSecondLink();
    void createdPage_data();
    void createdPage();
    void pressOutsideBringsHintBack();
    void copyPutsLinkAndCodeOnClipboard();
    void mailKeepsTitleInSubject();
    void saveQRCode_data();
    void saveQRCode();
    void noQRCodeNothingSaved();
    void offlineWhileSavingQRCode_data();
    void offlineWhileSavingQRCode();

private:
    QByteArray createPath() const { return "/pda/" + BaseRestClient::userKey().toUtf8() + "/out_chain"; }
    // The 9 is the remote_id in the canned create reply; change both together, or the dialog asks
    // for a path that has no reply.
    QByteArray detailPath() const { return createPath() + "/9/detail"; }
    // Built from the running server's address, so it is a function rather than a constant: each
    // test starts a new server.
    QString chainUrl() const { return _server->url(QStringLiteral("/s/tok123")); }
    void answerDetail(const QString &url, const QString &note = QString());
    std::unique_ptr<CreateOutChainDialog> shownDialog(const QString &title = QStringLiteral("报告.docx"),
                                                      const QStringList &files = {QStringLiteral("1")},
                                                      const QStringList &folders = {});
    QList<CapturedRequest> requests(const QByteArray &method) const;
    QVariantMap sentBody() const;
    void press(CreateOutChainDialog *dialog);
    void createLink(CreateOutChainDialog *dialog);

    NetTestEnvironment _environment;
    std::unique_ptr<TestHttpServer> _server;
};

void TestCreateOutChainDialog::init()
{
    _server = std::make_unique<TestHttpServer>();
    QVERIFY(_server->listen());
    // The server has to be listening by now, since its address is what the dialog's requests are
    // sent to.
    gAppSetServerHost(_server->host());
    HTTPRequestQueue::setSharedInstance(new HTTPRequestQueue);
    // The default is success at both steps; a test that wants a failure replaces one of the
    // replies before it presses the button.
    _server->setResponse(createPath(), CannedResponse::json(R"({"result":200,"remote_id":"9"})"));
    answerDetail(chainUrl());
}

void TestCreateOutChainDialog::cleanup()
{
    // The queue goes before the server, so no request is left running against a server that has
    // been destroyed.
    HTTPRequestQueue::setSharedInstance(nullptr);
    _server.reset();
}

// Note and status travel percent-encoded inside the JSON, and the dialog is expected to decode
// them. The code is a fixed "wxyz" whatever the form sent, which lets the created page be checked
// against the server's answer.
void TestCreateOutChainDialog::answerDetail(const QString &url, const QString &note)
{
    const QVariantMap info{{QStringLiteral("remote_id"), QStringLiteral("9")},
                           {QStringLiteral("chain_url"), url},
                           {QStringLiteral("chain_code"), QStringLiteral("wxyz")},
                           {QStringLiteral("note"), QString::fromLatin1(QUrl::toPercentEncoding(note))},
                           {QStringLiteral("status"), QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("30天后过期")))}};
    const QVariantMap reply{{QStringLiteral("result"), 200}, {QStringLiteral("chain_info"), info}};
    _server->setResponse(detailPath(), CannedResponse::json(QJsonDocument::fromVariant(reply).toJson()));
}

std::unique_ptr<CreateOutChainDialog> TestCreateOutChainDialog::shownDialog(const QString &title, const QStringList &files,
                                                                            const QStringList &folders)
{
    auto dialog = std::make_unique<CreateOutChainDialog>(title, files, folders);
    dialog->show();
    // A window that is not exposed in time gives a warning only; the test goes on and its own
    // checks decide.
    if (!QTest::qWaitForWindowExposed(dialog.get()))
        qWarning() << "dialog not exposed";
    return dialog;
}

// Picks requests by HTTP method: POST is the create call and GET the details. The server's order
// is kept, so last() is the newest.
QList<CapturedRequest> TestCreateOutChainDialog::requests(const QByteArray &method) const
{
    QList<CapturedRequest> found;
    for (const CapturedRequest &request : _server->requests()) {
        if (request.method == method)
            found << request;
    }
    return found;
}

QVariantMap TestCreateOutChainDialog::sentBody() const
{
    const QList<CapturedRequest> posts = requests("POST");
    // Without a POST the map is empty, so a comparison fails with a readable message instead of
    // reading from an empty list.
    return posts.isEmpty() ? QVariantMap() : QJsonDocument::fromJson(posts.last().body).toVariant().toMap();
}

void TestCreateOutChainDialog::press(CreateOutChainDialog *dialog)
{
    // A real click, which a disabled button ignores. Tests that want to get past the disabled
    // button invoke okSlot instead.
    QTest::mouseClick(gTestChild<QPushButton>(dialog, "_ok_btn"), Qt::LeftButton);
}

void TestCreateOutChainDialog::createLink(CreateOutChainDialog *dialog)
{
    press(dialog);
    // Page 0 is the form and page 1 the created link, which appears when both requests have
    // succeeded. On a timeout the macro leaves this helper but not the calling test.
    QTRY_COMPARE_WITH_TIMEOUT(gTestChild<QStackedWidget>(dialog, "stackedWidget")->currentIndex(), 1, 15000);
}

void TestCreateOutChainDialog::body_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("folders");
    // An index in the combo box, or -1 to leave the box alone. It is not the value sent: untouched
    // sends expire_type 1, and index 1 sends 2.
    QTest::addColumn<int>("validity");
    QTest::addColumn<QString>("typed"); // null: the box only shows its hint
    QTest::addColumn<QVariantMap>("sent");

    const QString title = QStringLiteral("报告.docx");
    const QStringList one{QStringLiteral("1")};
    // Starts from the body of an untouched form and lays a row's differences over it, so a row
    // names just what it changes. chain_code is random and is added in body().
    const auto sent = [](const QVariantMap &changes) {
        QVariantMap body{{"chain_title", QStringLiteral("报告.docx")}, {"file_ids", "1"}, {"folder_ids", ""},
                         {"expire_type", 1}, {"note", ""}};
        for (auto it = changes.begin(); it != changes.end(); ++it)
            body.insert(it.key(), it.value());
        return body;
    };
    QTest::newRow("validity untouched") << title << one << QStringList() << -1 << QString() << sent({});
    QTest::newRow("30 days") << title << one << QStringList() << 1 << QString() << sent({{"expire_type", 2}});
    // The hint is cut out of the middle and the outer spaces are trimmed: two in front and one
    // behind are gone, leaving the two parts joined.
    QTest::newRow("note with the hint inside")
        << title << one << QStringList() << -1 << QStringLiteral("  请看不超过150字...附件 ")
        << sent({{"note", QStringLiteral("请看附件")}});
    // Exactly at the limit, which counts characters and not bytes: these 150 take 450 bytes in
    // UTF-8.
    QTest::newRow("150 characters") << title << one << QStringList() << -1 << QString(150, QChar(0x5b57))
                                    << sent({{"note", QString(150, QChar(0x5b57))}});
    // Each doubled backslash is one in the title; both are dropped from chain_title and the text
    // around them is kept.
    QTest::newRow("title with backslashes") << QStringLiteral("\\工作\\资料") << one << QStringList() << -1
                                            << QString() << sent({{"chain_title", QStringLiteral("工作资料")}});
    QTest::newRow("two files") << title << QStringList{"1", "2"} << QStringList() << -1 << QString()
                               << sent({{"file_ids", "1,2"}});
    // An empty id list is sent as an empty string, not left out of the body.
    QTest::newRow("folders only") << title << QStringList() << QStringList{"7", "8"} << -1 << QString()
                                  << sent({{"file_ids", ""}, {"folder_ids", "7,8"}});
}

void TestCreateOutChainDialog::body()
{
    QFETCH(QString, title);
    QFETCH(QStringList, files);
    QFETCH(QStringList, folders);
    QFETCH(int, validity);
    QFETCH(QString, typed);
    QFETCH(QVariantMap, sent);

    auto dialog = shownDialog(title, files, folders);
    auto *note = gTestChild<OutChainTextEdit>(dialog.get(), "textEdit");
    // Null and empty differ here: null means the user never touched the box, so the test waits for
    // the hint and leaves it there.
    if (typed.isNull())
        QTRY_COMPARE(note->toPlainText(), kHint);
    else
        note->setPlainText(typed);
    if (validity >= 0)
        gTestChild<QComboBox>(dialog.get(), "comboBox")->setCurrentIndex(validity);
    // Read while the form is showing, because the POST must carry the very code the user saw
    // there.
    const QString code = gTestChild<QLineEdit>(dialog.get(), "_chainCode")->text();
    QVERIFY(QRegularExpression(QStringLiteral("^[a-z]{4}$")).match(code).hasMatch());
    QVERIFY(!gTestChild<QLineEdit>(dialog.get(), "_chainCode")->isEnabled());

    createLink(dialog.get());
    sent.insert(QStringLiteral("chain_code"), code);
    // Compares whole maps, so an additional field in the body fails as well as a wrong or absent
    // one.
    QCOMPARE(sentBody(), sent);
    // An integer in the JSON, not a string.
    QVERIFY(requests("POST").last().body.contains("\"expire_type\":" + QByteArray::number(sent.value("expire_type").toInt())));
}

void TestCreateOutChainDialog::tooLongNoteSendsNothing()
{
    auto dialog = shownDialog();
    // One character over the limit of 150.
    gTestChild<OutChainTextEdit>(dialog.get(), "textEdit")->setPlainText(QString(151, QLatin1Char('a')));
    auto *ok = gTestChild<QPushButton>(dialog.get(), "_ok_btn");
    QVERIFY(!ok->isEnabled());
    QCOMPARE(gTestChild<QLabel>(dialog.get(), "_warningLabel")->text(), QStringLiteral("备注不能超过150个字"));
    // Calls the slot directly, past the disabled button: the slot has to refuse the note by
    // itself.
    QVERIFY(QMetaObject::invokeMethod(dialog.get(), "okSlot"));
    // Gives an unwanted request time to reach the server; without the pause a count of zero would
    // prove little.
    QTest::qWait(200);
    QCOMPARE(requests("POST").size(), 0);

    // Back to 150 characters: allowed again.
    gTestChild<OutChainTextEdit>(dialog.get(), "textEdit")->setPlainText(QString(150, QLatin1Char('a')));
    QVERIFY(ok->isEnabled());
    QVERIFY(gTestChild<QLabel>(dialog.get(), "_warningLabel")->text().isEmpty());
}

void TestCreateOutChainDialog::registryPassesItsArguments()
{
    // Must come before create(), which finds the window by its registered name.
    gAppRegisterShareWindows();
    QVERIFY(WindowRegistry::isRegistered(QStringLiteral("CreateOutChainDialog")));
    std::unique_ptr<QWidget> window = WindowRegistry::create(
        QStringLiteral("CreateOutChainDialog"),
        {{QStringLiteral("title"), QStringLiteral("报告.docx等")},
         {QStringLiteral("fileRids"), QStringList{"3"}},
         {QStringLiteral("folderRids"), QStringList{"4", "5"}}});
    // The cast only gives access to the dialog; window still owns it and must outlive its use.
    auto *dialog = qobject_cast<CreateOutChainDialog *>(window.get());
    QVERIFY(dialog);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("外链"));
    QCOMPARE(dialog->size(), QSize(650, 450));
    QVERIFY(gTestChild<QLabel>(dialog, "chainCodeTip")->isHidden());
    dialog->show();
    createLink(dialog);
    // The values given to the registry are followed into the request, which shows that title,
    // files and folders each reached their own place: 3 as a file, 4 and 5 as folders.
    QCOMPARE(sentBody().value("chain_title").toString(), QStringLiteral("报告.docx等"));
    QCOMPARE(sentBody().value("file_ids").toString(), QStringLiteral("3"));
    QCOMPARE(sentBody().value("folder_ids").toString(), QStringLiteral("4,5"));
    // On the form the window has a general title; once the link exists it takes the link's.
    QCOMPARE(dialog->windowTitle(), QStringLiteral("报告.docx等"));
}

void TestCreateOutChainDialog::buttonDisabledWhileCreating()
{
    // The server keeps this reply back until releaseAll(), so the dialog stays in the middle of
    // its request for as long as the checks need.
    _server->setResponse(createPath(), CannedResponse::json(R"({"result":200,"remote_id":"9"})").held());
    auto dialog = shownDialog();
    auto *ok = gTestChild<QPushButton>(dialog.get(), "_ok_btn");
    press(dialog.get());
    // A held reply means the POST has arrived, so the state checked next is that of a running
    // request.
    QTRY_COMPARE(_server->heldCount(), 1);
    QVERIFY(!ok->isEnabled());
    // Neither a second press nor a note back under the limit enables it while it runs.
    QVERIFY(QMetaObject::invokeMethod(dialog.get(), "okSlot"));
    gTestChild<OutChainTextEdit>(dialog.get(), "textEdit")->setPlainText(QStringLiteral("备注"));
    QVERIFY(!ok->isEnabled());
    _server->releaseAll();
    QTRY_COMPARE(gTestChild<QStackedWidget>(dialog.get(), "stackedWidget")->currentIndex(), 1);
    // The slot called during the wait must not have sent or queued a second POST.
    QCOMPARE(requests("POST").size(), 1);
}

void TestCreateOutChainDialog::createFailureAllowsRetry()
{
    _server->setResponse(createPath(), CannedResponse::json(R"({"result":4000,"message":"no"})"));
    auto dialog = shownDialog();
    auto *ok = gTestChild<QPushButton>(dialog.get(), "_ok_btn");
    press(dialog.get());
    // The button was enabled before the press too, so the test first makes sure that the request
    // went out, and then waits for the button to come back.
    QTRY_COMPARE(requests("POST").size(), 1);
    QTRY_VERIFY(ok->isEnabled());
    QCOMPARE(gTestChild<QStackedWidget>(dialog.get(), "stackedWidget")->currentIndex(), 0);
    _server->setResponse(createPath(), CannedResponse::json(R"({"result":200,"remote_id":"9"})"));
    createLink(dialog.get());
    // No link came of the first attempt, so the second press has to create again, unlike after a
    // failure of the details.
    QCOMPARE(requests("POST").size(), 2);
}

void TestCreateOutChainDialog::detailFailureThenSecondPressCreatesNoSecondLink()
{
    // Creating succeeds and only the details fail: the link already exists on the server while the
    // dialog is still on its form.
    _server->setResponse(detailPath(), CannedResponse::json(R"({"result":5000,"message":"busy"})"));
    auto dialog = shownDialog();
    auto *ok = gTestChild<QPushButton>(dialog.get(), "_ok_btn");
    press(dialog.get());
    QTRY_COMPARE(requests("GET").size(), 1);
    QTRY_VERIFY(ok->isEnabled());
    QCOMPARE(gTestChild<QStackedWidget>(dialog.get(), "stackedWidget")->currentIndex(), 0);

    answerDetail(chainUrl());
    createLink(dialog.get());
    // The second press goes on from the id it already has: still one POST, and a second GET of the
    // same link's details.
    QCOMPARE(requests("POST").size(), 1);
    QCOMPARE(requests("GET").size(), 2);
    QCOMPARE(requests("GET").last().target, detailPath());
}

void TestCreateOutChainDialog::createdPage_data()
{
    QTest::addColumn<QString>("note");
    QTest::addColumn<QString>("shown");
    QTest::newRow("empty note") << QString() << QStringLiteral("暂无备注");
    // The note must appear as typed. Read as HTML, it would lose its tags and its "&amp;" would
    // turn into "&".
    QTest::newRow("note with markup") << QStringLiteral("<b>请查收</b>&amp;") << QStringLiteral("<b>请查收</b>&amp;");
}

void TestCreateOutChainDialog::createdPage()
{
    QFETCH(QString, note);
    QFETCH(QString, shown);
    answerDetail(chainUrl(), note);
    auto dialog = shownDialog();
    // The form shows this text before the link is created; after createLink() the same label is
    // checked again on the created page.
    QCOMPARE(gTestChild<QLabel>(dialog.get(), "_statusLabel")->text(), QStringLiteral("30天后过期"));
    createLink(dialog.get());
    QCOMPARE(gTestChild<QLabel>(dialog.get(), "_statusLabel")->text(), QStringLiteral("30天后过期"));
    QCOMPARE(gTestChild<QLineEdit>(dialog.get(), "_chainUrl")->text(), chainUrl());
    QCOMPARE(gTestChild<QLineEdit>(dialog.get(), "_chainCode_2")->text(), QStringLiteral("wxyz"));
    QCOMPARE(gTestChild<QTextEdit>(dialog.get(), "_noteTextEdit")->toPlainText(), shown);
    auto *qr = gTestChild<QLabel>(dialog.get(), "_qrlabel");
    // Returns the pixmap itself rather than a pointer; it is null when the label has no picture.
    const QPixmap code = qr->pixmap(Qt::ReturnByValue);
    QVERIFY(!code.isNull());
    QCOMPARE(code.size(), QSize(140, 140));
}

void TestCreateOutChainDialog::pressOutsideBringsHintBack()
{
    auto dialog = shownDialog();
    // A widget gets keyboard focus only in the active window, and the hint follows the focus, so
    // the dialog is made active first.
    QApplication::setActiveWindow(dialog.get());
    auto *note = gTestChild<OutChainTextEdit>(dialog.get(), "textEdit");
    QTRY_COMPARE(note->toPlainText(), kHint);
    note->setFocus();
    QTRY_VERIFY(note->hasFocus());
    QVERIFY(note->toPlainText().isEmpty());
    // A press on a plain label of the form, not on the dialog itself.
    QTest::mousePress(gTestChild<QLabel>(dialog.get(), "label_5"), Qt::LeftButton);
    // Focus has to be gone when the press returns, while the hint is allowed to follow a little
    // later.
    QVERIFY(!note->hasFocus());
    QTRY_COMPARE(note->toPlainText(), kHint);
    // Back in the box, the hint goes away again and nothing of it is sent.
    note->setFocus();
    QTRY_VERIFY(note->toPlainText().isEmpty());
}

void TestCreateOutChainDialog::copyPutsLinkAndCodeOnClipboard()
{
    auto dialog = shownDialog(QStringLiteral("工作资料"));
    createLink(dialog.get());
    // Made after the link, so boxes holds just what the copy button shows, and alive during the
    // click, since the box is answered from within it.
    UserAnswers user;
    QTest::mouseClick(gTestChild<QPushButton>(dialog.get(), "_copyUrlAndCode_btn"), Qt::LeftButton);
    QCOMPARE(QGuiApplication::clipboard()->text(),
             QStringLiteral("我已经通过书匣给您分享了工作资料,下面是文件链接：%1  提取码：wxyz").arg(chainUrl()));
    QCOMPARE(user.boxes, QStringList{QStringLiteral("复制成功！")});
}

void TestCreateOutChainDialog::mailKeepsTitleInSubject()
{
    MailCatcher catcher;
    // Takes over every mailto address in this process, so no mail program is started.
    QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &catcher, "open");
    // Characters with a meaning in a URL: unescaped, the "&" would begin a bcc field of its own
    // and the "#" would cut off the rest.
    const QString title = QStringLiteral("报告&bcc=x@example.com#?");
    auto dialog = shownDialog(title);
    createLink(dialog.get());
    UserAnswers user;
    QTest::mouseClick(gTestChild<QPushButton>(dialog.get(), "_sendMail_btn"), Qt::LeftButton);
    // Removed before the checks: a failing one returns at once and would leave the handler
    // pointing at a catcher that no longer exists.
    QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
    QCOMPARE(catcher.urls.size(), 1);
    const QUrlQuery query(catcher.urls.first());
    // The subject and one other item; a title that broke out of the subject would add a third.
    QCOMPARE(query.queryItems().size(), 2);
    QCOMPARE(query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded),
             QStringLiteral("我已经通过书匣给您分享了\"%1\"").arg(title));
    QVERIFY(!query.hasQueryItem(QStringLiteral("bcc")));
    QVERIFY(user.boxes.isEmpty());
}

void TestCreateOutChainDialog::saveQRCode_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("fileName");
    // The extension is added to the whole title, so ".docx" stays in the name.
    QTest::newRow("plain title") << QStringLiteral("报告.docx") << QStringLiteral("报告.docx.jpg");
    // The two dots and both slashes become underscores, which leaves one plain file name and no
    // path: "../" gives "___" and "a/b" gives "a_b".
    QTest::newRow("title leaving the folder") << "../a/b" << "___a_b.jpg";
}

// The saved picture is the code with the logo on it, and reads back as the link's address.
void TestCreateOutChainDialog::saveQRCode()
{
    QFETCH(QString, title);
    QFETCH(QString, fileName);
    // The chosen folder is the single entry in a fresh parent, so a file written one level up
    // would show in the listing of the parent.
    QTemporaryDir parent;
    QVERIFY(QDir(parent.path()).mkdir(QStringLiteral("chosen")));
    const QString folder = parent.filePath(QStringLiteral("chosen"));
    {
        // An old file of that name is replaced.
        QFile old(QDir(folder).filePath(fileName));
        // The file is closed by its destructor at the end of this block, before the dialog writes
        // to the same name.
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    auto dialog = shownDialog(title);
    createLink(dialog.get());
    UserAnswers user(folder);
    // Stands for a click on the save link. The chooser and the success box are both answered
    // before the emit returns, so the results can be read on the next line.
    emit gTestChild<QLabel>(dialog.get(), "_downloadChainCode")->linkActivated(QStringLiteral("0"));
    QCOMPARE(user.choosers, 1);
    QCOMPARE(user.boxes, QStringList{QStringLiteral("保存二维码成功！")});
    // The old file had the same name, so a single entry means it was replaced and not kept beside
    // a renamed copy.
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{fileName});
    QCOMPARE(QDir(parent.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"chosen"});
    const QString saved = QDir(folder).filePath(fileName);
    QCOMPARE(QImage(saved).size(), QSize(140, 140));

    // An outside program reads the picture back. It is looked up after the other checks, so a
    // machine without it skips just this last proof.
    const QString zbarimg = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
    if (zbarimg.isEmpty())
        QSKIP("zbarimg (zbar-tools) missing");
    QProcess zbar;
    // With --raw it prints the decoded text without the code type in front; the line end is
    // trimmed below.
    zbar.start(zbarimg, {QStringLiteral("--raw"), QStringLiteral("-q"), saved});
    QVERIFY(zbar.waitForFinished(30000));
    QCOMPARE(QString::fromUtf8(zbar.readAllStandardOutput()).trimmed(), chainUrl());
}

void TestCreateOutChainDialog::noQRCodeNothingSaved()
{
    // Too long for a QR code: the code cannot be made.
    answerDetail(QStringLiteral("http://h/s/") + QString(8000, QLatin1Char('x')));
    QTemporaryDir folder;
    auto dialog = shownDialog();
    createLink(dialog.get());
    auto *qr = gTestChild<QLabel>(dialog.get(), "_qrlabel");
    // The address is 8011 characters, while a QR code holds at most 2953 bytes. The created page
    // still opens, with no picture in its label.
    QVERIFY(qr->pixmap(Qt::ReturnByValue).isNull());
    UserAnswers user(folder.path());
    emit gTestChild<QLabel>(dialog.get(), "_downloadChainCode")->linkActivated(QStringLiteral("0"));
    // The dialog gives up before asking for a folder, so the user is not made to choose one for
    // nothing.
    QCOMPARE(user.choosers, 0);
    QVERIFY(user.boxes.isEmpty());
    QVERIFY(QDir(folder.path()).isEmpty());
}

void TestCreateOutChainDialog::offlineWhileSavingQRCode_data()
{
    QTest::addColumn<bool>("inChooser"); // else while the success box shows
    QTest::newRow("while the chooser is open") << true;
    QTest::newRow("while the success box shows") << false;
}

// Going offline closes every dialog; a link window that deletes itself, caught in its chooser or
// its box, closes once that step has returned, never under it. The chosen folder gets the code.
void TestCreateOutChainDialog::offlineWhileSavingQRCode()
{
    QFETCH(bool, inChooser);
    QTemporaryDir parent;
    QVERIFY(QDir(parent.path()).mkdir(QStringLiteral("chosen")));
    const QString folder = parent.filePath(QStringLiteral("chosen"));
    // A bare pointer, because the window deletes itself on closing; a smart pointer here would
    // delete it a second time.
    auto *dialog = new CreateOutChainDialog(QStringLiteral("报告.docx"), {QStringLiteral("1")}, {});
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
    // Turns null when the window is deleted, so the test can ask about the window without touching
    // freed memory.
    const QPointer<CreateOutChainDialog> guard(dialog);
    createLink(dialog);

    QStringList boxes;
    bool shownAfterOffline = false;
    DialogAutoAnswer::Scope answers([&](QDialog *step) {
        auto *chooser = qobject_cast<QFileDialog *>(step);
        if (!chooser)
            boxes << SessionFixture::messageText(step);
        // True in just the step the row names: for the first row while the chooser is open, for
        // the second while a message box is.
        if (inChooser == bool(chooser)) {
            gTestCloseAllDialogsInsideLoop();
            // Looked at inside the nested step, right after the close request: the window must
            // still be there. The pointer is tested first, as a deleted window cannot be asked.
            // The check itself follows after the emit.
            shownAfterOffline = guard && guard->isVisible();
        }
        if (!chooser)
            return int(QDialog::Accepted);
        // The user's choice still counts after the close request, so the file is written in both
        // rows.
        gTestChooseInFileDialog(chooser, folder);
        return chooser->result();
    });
    emit gTestChild<QLabel>(dialog, "_downloadChainCode")->linkActivated(QStringLiteral("0"));
    QVERIFY(shownAfterOffline);
    // Still alive when the emit returns, since the dialog's own code was running under it;
    // deletion follows when the next wait lets the event loop run.
    QVERIFY(guard);
    QTRY_VERIFY(guard.isNull());
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("报告.docx.jpg")});
    // Nothing more is shown in a window that is closing.
    QCOMPARE(boxes, inChooser ? QStringList() : QStringList{QStringLiteral("保存二维码成功！")});
}

QTEST_MAIN(TestCreateOutChainDialog)
#include "tst_createoutchaindialog.moc"
