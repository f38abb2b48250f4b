/*
 * Tests FilePreviewDialog with a fake web view in place of a real browser. Requests for a preview
 * address go to _wire, where each test decides the answer; tests that download a file first switch
 * the host to _server through serverFile. Every test gets a new SyncFolderFixture and a new
 * transfer queue, which the session only points to, so cleanup takes them apart in a fixed order.
 * Opening a file locally is observed through the queue's signals, the edit records in UserDatabase
 * and the calls that StandInOpener collects.
 */
#include "DialogAutoAnswer.h"
#include "DiskTestKit.h"
#include "FakeBrowserHost.h"
#include "FilePreviewDialog.h"
#include "FilePreviewWidget.h"
#include "FileSystemHelpers.h"
#include "FileTransfer.h"
#include "FileTransferTaskQueue.h"
#include "GetFilePreviewUrl.h"
#include "LogCapture.h"
#include "MetaTypes.h"
#include "PreviewUrlCheck.h"
#include "ServerFolderModifier.h"
#include "StandInOpener.h"
#include "SyncFolderFixture.h"
#include "TestHttpServer.h"
#include "UserDatabase.h"

#include <QCryptographicHash>
#include <QImage>
#include <QLabel>
#include <QMovie>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QtTest>

#include <memory>

namespace {

// The upper limit for waiting on something that should happen. The waits end as soon as their
// condition holds, so a large value costs time only when a test fails.
const int kWaitMs = 30000;

// Gives lower-case hex, the form in which the items and edit records here hold a checksum.
QString md5(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// The address is inserted without JSON escaping, so it must not contain quotes or backslashes. An
// empty address gives a successful reply that has no address in it.
QByteArray previewReply(const QString &url)
{
    return QStringLiteral("{\"result\":200,\"preview_url\":\"%1\"}").arg(url).toUtf8();
}

// A picture whose four corners differ, so that each quarter turn gives another image.
QImage cornersImage()
{
    QImage image(40, 20, QImage::Format_ARGB32);
    image.fill(Qt::white);
    // Three corners are coloured and the fourth, at (0, 19), keeps the white of the background,
    // which is enough to tell all four directions apart.
    image.setPixel(0, 0, qRgb(255, 0, 0));
    image.setPixel(39, 0, qRgb(0, 255, 0));
    image.setPixel(39, 19, qRgb(0, 0, 255));
    return image;
}

// Writes the picture in that format; a GIF (which Qt cannot write) is the frame's animation.
bool writePicture(const QString &path, const QByteArray &format)
{
    // A file copied out of the Qt resources is read-only. The owner gets write permission so that
    // the copy behaves like a normal download and can be deleted again.
    if (format == "GIF")
        return QFile::copy(QStringLiteral(":/images/base/animation.gif"), path)
               && QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    return cornersImage().save(path, format.constData());
}

// Both sides of a comparison are brought to one pixel format, because images of different formats
// compare as unequal even when they look the same.
QImage shownImage(FilePreviewDialog &dialog)
{
    return dialog.form()->_image_label->pixmap(Qt::ReturnByValue).toImage().convertToFormat(QImage::Format_ARGB32);
}

} // namespace

// The preview window with a fake web view: which buttons a kind of file gets, how the
// preview address is asked for, checked and loaded, the picture page, and the roads that
// open the file locally through the transfer queue and the local-edit table. The address
// requests go to a hand-shaped server on the wire; downloads to the devserver.
class TestFilePreview : public QObject, protected DiskTestKit
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void buttonsAndAddressType_data();
    void buttonsAndAddressType();
    void pictureShown_data();
    void pictureShown();
    void rotationsAddUpAndSurviveMaximise();
    void addressCheck_data();
    void addressCheck();
    void refusedAddressIsAFailure_data();
    void refusedAddressIsAFailure();
    void addressReportedThenLoaded();
    void failedRequestReportsAtOnce();
    void emptyAddressAskedForAMinuteThenFalse();
    void closingStopsRetriesAndLateReplyChangesNothing();
    void editRoad_data();
    void editRoad();
    void otherDownloadIsIgnored();
    void openWithOnPictureKeepsFile();
    void downloadedScriptAsksFirst();
    void refusedNameEndsTheRoad();

private:
    tag_SELECTEDITEM documentItem(const QString &name = QStringLiteral("report.docx")) const;
    QByteArray addressPath(const QString &rid = QStringLiteral("f1")) const;
    // A file of the own disk on the devserver, as a file list would give it, to be opened
    // into a folder of the local-edit area.
    tag_SELECTEDITEM serverFile(const QString &name, const QByteArray &content);
    FakeBrowserHost *serverPageView(FilePreviewDialog &dialog) const;

    TestHttpServer _wire;
    // The fixture holds the local folder, the user database and the session that the queue is
    // registered with, so it has to outlive the queue.
    std::unique_ptr<SyncFolderFixture> _sync;
    std::unique_ptr<FileTransferTaskQueue> _queue;
    // Counts over the whole run, never reset, so that each file created on the server gets a name
    // of its own.
    int _files = 0;
};

void TestFilePreview::initTestCase()
{
    // The types have to be registered before signals that carry them are recorded by a spy or read
    // back from a variant.
    gAppRegisterMetaTypes();
    qRegisterMetaType<tag_SELECTEDITEM>();
    QString error;
    QVERIFY2(_server.start(&error), qPrintable(error));
    QVERIFY(_wire.listen());
    // Must come before the first dialog is built, since the dialog creates its web view itself.
    // cleanupTestCase takes the factory away again.
    FakeBrowserHost::install();
}

void TestFilePreview::init()
{
    beginTest();
    _sync = std::make_unique<SyncFolderFixture>();
    QVERIFY(_sync->isValid());
    QVERIFY(_sync->signInAsDemoAccount(_server.host()));
    _queue = std::make_unique<FileTransferTaskQueue>(true);
    // The session receives a bare pointer and _queue stays the owner; cleanup clears the pointer
    // before the queue is destroyed.
    _sync->session().setTransferTaskQueue(_queue.get());
    // The address requests go to the wire; each test sets its own answers.
    gAppSetServerHost(_wire.host());
    // The default answer for item f1 is a success without an address. Tests that need something
    // else replace it before they build the dialog.
    _wire.setResponse(addressPath(), CannedResponse::json(previewReply(QString())));
}

void TestFilePreview::cleanup()
{
    // Answers still held back are let go first, so that no request is left hanging while the rest
    // is taken down.
    _wire.releaseAll();
    // init leaves early when a check fails, so the queue or the fixture may not exist yet here.
    if (_queue) {
        QTRY_VERIFY_WITH_TIMEOUT(!_queue->hasRunningLoaders(), kWaitMs);
    }
    if (_sync)
        _sync->session().setTransferTaskQueue(nullptr);
    // The queue goes before the fixture, after its loaders have stopped and the session no longer
    // points to it.
    _queue.reset();
    _sync.reset();
    endTest();
}

void TestFilePreview::cleanupTestCase()
{
    BrowserHost::setFactory({});
    _server.stop();
}

// Describes an item without creating any file. The id f1 is also the default of addressPath, so
// its address request meets the prepared answer. Whether it counts as a picture or a document
// depends on the name passed in.
tag_SELECTEDITEM TestFilePreview::documentItem(const QString &name) const
{
    tag_SELECTEDITEM item;
    item.id = QStringLiteral("f1");
    item.circleId = QStringLiteral("-1");
    item.name = name;
    item.localDir = _sync->localPath(QStringLiteral(".vek/localedit/f1"));
    return item;
}

QByteArray TestFilePreview::addressPath(const QString &rid) const
{
    return QStringLiteral("/pda/%1/preview/%2/url").arg(uid(), rid).toUtf8();
}

// Creates a real file on the server and returns an item that matches it. If creation fails the id
// stays empty, which callers check first. It also leaves the host set to _server, so a dialog
// built afterwards no longer talks to _wire.
tag_SELECTEDITEM TestFilePreview::serverFile(const QString &name, const QByteArray &content)
{
    // Downloads come from the devserver (which has no preview addresses: those requests fail).
    gAppSetServerHost(_server.host());
    ServerFolderModifier remote(_server, uid());
    // The name joins test function, counter and wanted name, for example "editRoad-1-notes.txt".
    // Putting the wanted name last keeps the extension, which decides how the file is treated.
    const QString serverName = QStringLiteral("%1-%2-%3").arg(QTest::currentTestFunction()).arg(++_files).arg(name);
    tag_SELECTEDITEM item;
    if (!remote.create(serverName, content))
        return item;
    item.id = remote.remoteId(serverName);
    item.folderId = remote.syncDiskId();
    item.circleId = QStringLiteral("-1");
    item.name = serverName;
    item.size = content.size();
    // Size, checksum and version describe the content just uploaded; a local copy and its edit
    // record are later compared with them.
    item.checksum = md5(content);
    item.version = 1;
    item.localDir = _sync->localPath(QStringLiteral(".vek/localedit/%1").arg(item.id));
    return item;
}

// Gives null when the dialog's view is not the fake one.
FakeBrowserHost *TestFilePreview::serverPageView(FilePreviewDialog &dialog) const
{
    return qobject_cast<FakeBrowserHost *>(dialog.form()->_axWidget);
}

void TestFilePreview::buttonsAndAddressType_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("edit");
    QTest::addColumn<bool>("openWith");
    QTest::addColumn<bool>("rotate");
    // Pictures expect 0 because they are shown from the downloaded file and need no address from
    // the server.
    QTest::addColumn<int>("type"); // of the address request; 0: none sent

    const QString document = QStringLiteral("report.docx");
    const QString picture = QStringLiteral("Photo.JPG");
    // The kind runs from 0 to 4, once with a document and once with a picture. documentItem gives
    // all rows the same circle id, so the differences come from the kind and the name alone.
    // "Photo.JPG" also covers an extension in capitals.
    QTest::newRow("own disk document") << 0 << document << true << true << false << 1;
    QTest::newRow("circle document") << 1 << document << true << true << false << 2;
    QTest::newRow("shares document") << 2 << document << false << false << false << 1;
    QTest::newRow("shared feed document") << 3 << document << false << true << false << 1;
    QTest::newRow("chat attachment document") << 4 << QStringLiteral("a.pdf") << false << false << false << 2;
    QTest::newRow("own disk picture") << 0 << picture << true << true << true << 0;
    QTest::newRow("circle picture") << 1 << picture << true << true << true << 0;
    QTest::newRow("shares picture") << 2 << picture << false << false << true << 0;
    QTest::newRow("shared feed picture") << 3 << picture << false << true << true << 0;
    QTest::newRow("chat attachment picture") << 4 << picture << false << false << true << 0;
}

void TestFilePreview::buttonsAndAddressType()
{
    QFETCH(int, kind);
    QFETCH(QString, name);
    QFETCH(bool, edit);
    QFETCH(bool, openWith);
    QFETCH(bool, rotate);
    QFETCH(int, type);

    const int before = _wire.requestCount();
    FilePreviewDialog dialog(documentItem(name), kind);
    // Asks isHidden and not isVisible: the dialog is never shown here, so every child would count
    // as not visible.
    QCOMPARE(!dialog.form()->_fileEditBtn->isHidden(), edit);
    QCOMPARE(!dialog.form()->_openMethodBtn->isHidden(), openWith);
    QCOMPARE(!dialog.form()->_rotateBtn->isHidden(), rotate);
    // Read before the event loop has run, so this is the page the dialog starts on, ahead of any
    // answer.
    QCOMPARE(dialog.form()->_stackedWidget->currentIndex(), 2);
    if (type == 0) {
        // That nothing is sent can only be shown by giving a request some time to arrive.
        QTest::qWait(200);
        QCOMPARE(_wire.requestCount(), before);
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(_wire.requestCount(), before + 1, kWaitMs);
    const CapturedRequest request = _wire.requests().last();
    QCOMPARE(request.method, QByteArray("GET"));
    QCOMPARE(request.target, addressPath() + QStringLiteral("?type=%1&version=0").arg(type).toUtf8());
}

void TestFilePreview::pictureShown_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("format"); // of the content, whatever the name says
    QTest::addColumn<bool>("animated");

    // A picture is read by its content: a PNG under a ".JPG" name shows all the same.
    QTest::newRow("Photo.JPG still") << QStringLiteral("Photo.JPG") << QByteArray("PNG") << false;
    // The same animated content is expected as a still picture under ".GIF" and as a running
    // animation under ".gif".
    QTest::newRow("anim.GIF still") << QStringLiteral("anim.GIF") << QByteArray("GIF") << false;
    QTest::newRow("anim.gif animated") << QStringLiteral("anim.gif") << QByteArray("GIF") << true;
    QTest::newRow("plan.png holding a JPEG") << QStringLiteral("plan.png") << QByteArray("JPG") << false;
}

void TestFilePreview::pictureShown()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, format);
    QFETCH(bool, animated);

    QTemporaryDir downloads;
    const QString path = downloads.filePath(name);
    QVERIFY(writePicture(path, format));
    // The folder's content before the preview, used below to show that opening the file adds and
    // renames nothing.
    const QStringList before = QDir(downloads.path()).entryList(QDir::Files);

    auto dialog = std::make_unique<FilePreviewDialog>(documentItem(name), 0);
    dialog->setPreviewPath(path);
    QCOMPARE(dialog->form()->_stackedWidget->currentIndex(), 1);
    // A label has a movie only while it plays an animation; with a still picture the pointer is
    // null.
    QCOMPARE(dialog->form()->_image_label->movie() != nullptr, animated);
    if (animated) {
        QVERIFY(dialog->form()->_image_label->movie()->isValid());
    } else {
        // The expected size comes from reading the file independently, so the picture must appear
        // in its own size.
        QCOMPARE(shownImage(*dialog).size(), QImage(path).size());
        QVERIFY(!shownImage(*dialog).isNull());
    }
    // Nothing is renamed next to the download to find out what it is.
    QCOMPARE(QDir(downloads.path()).entryList(QDir::Files), before);

    // Closing removes the preview's copy (and the animation's) and leaves the folder as it was.
    dialog->deletePreviewFile();
    QVERIFY(!QFileInfo::exists(path));
    // Looks at the whole folder and not just the one path, so a helper file left behind would be
    // noticed as well.
    QVERIFY(QDir(downloads.path()).entryList(QDir::Files).isEmpty());
}

void TestFilePreview::rotationsAddUpAndSurviveMaximise()
{
    QTemporaryDir downloads;
    const QString path = downloads.filePath(QStringLiteral("Photo.JPG"));
    QVERIFY(cornersImage().save(path, "PNG"));
    FilePreviewDialog dialog(documentItem(QStringLiteral("Photo.JPG")), 0);
    // Shown because the test goes on to compare the window with the free area of its screen.
    dialog.show();
    dialog.setPreviewPath(path);
    const QImage start = shownImage(dialog);

    dialog.form()->_rotateBtn->click();
    const QImage turned = shownImage(dialog);
    // The first click turns the 40 by 20 picture clockwise to 20 by 40. The four different corners
    // make a turn in the wrong direction fail.
    QCOMPARE(turned, start.transformed(QTransform().rotate(90)));
    // The first call fills the screen's available area and the second leaves it again. The picture
    // must keep its turn through both.
    dialog.resizeDlg();
    QCOMPARE(dialog.geometry(), dialog.screen()->availableGeometry());
    QCOMPARE(shownImage(dialog), turned);
    dialog.resizeDlg();
    QVERIFY(dialog.geometry() != dialog.screen()->availableGeometry());
    QCOMPARE(shownImage(dialog), turned);

    // Three more clicks make four quarter turns, 360 degrees in all. Quarter turns only move
    // pixels, so the result can be compared exactly with the start.
    for (int i = 0; i < 3; ++i)
        dialog.form()->_rotateBtn->click();
    QCOMPARE(shownImage(dialog), start);
}

void TestFilePreview::addressCheck_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("allowed");

    // The server is given as "disk.example.org:8080". The rows show that the scheme must be http
    // or https, that capitals in the host do not matter and that another port, here 9, is
    // accepted. The host must match as a whole: "disk.example.org.evil.net" begins with it and is
    // still refused.
    QTest::newRow("same host http") << QStringLiteral("http://disk.example.org:8080/preview/page/1") << true;
    QTest::newRow("same host https") << QStringLiteral("https://DISK.example.org/preview/page/1") << true;
    QTest::newRow("same host other port") << QStringLiteral("http://disk.example.org:9/p") << true;
    QTest::newRow("other host") << QStringLiteral("http://evil.example.org:8080/p") << false;
    QTest::newRow("host as a suffix") << QStringLiteral("http://disk.example.org.evil.net/p") << false;
    QTest::newRow("file") << QStringLiteral("file:///etc/passwd") << false;
    QTest::newRow("javascript") << QStringLiteral("javascript:alert(1)") << false;
    QTest::newRow("empty") << QString() << false;
}

void TestFilePreview::addressCheck()
{
    QFETCH(QString, url);
    QFETCH(bool, allowed);
    QCOMPARE(gAppIsAllowedPreviewUrl(QUrl(url), QStringLiteral("disk.example.org:8080")), allowed);
}

void TestFilePreview::refusedAddressIsAFailure_data()
{
    QTest::addColumn<QString>("url");
    QTest::newRow("other host") << QStringLiteral("http://example.org/p");
    QTest::newRow("file") << QStringLiteral("file:///etc/passwd");
    QTest::newRow("javascript") << QStringLiteral("javascript:alert(1)");
}

void TestFilePreview::refusedAddressIsAFailure()
{
    QFETCH(QString, url);
    // The answer itself is a success with an address in it, so the failure reported below comes
    // from the dialog's check of that address.
    _wire.setResponse(addressPath(), CannedResponse::json(previewReply(url)));
    FilePreviewDialog dialog(documentItem(), 0);
    QSignalSpy finished(&dialog, &FilePreviewDialog::filePreviewFinished);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kWaitMs);
    QCOMPARE(finished.first().at(0).toBool(), false);
    // The refused address must not reach the web view at all, not even before the failure is
    // reported.
    QVERIFY(serverPageView(dialog)->navigations.isEmpty());
}

void TestFilePreview::addressReportedThenLoaded()
{
    const QString url = QStringLiteral("http://%1/preview/page/abc").arg(_wire.host());
    _wire.setResponse(addressPath(), CannedResponse::json(previewReply(url)));
    FilePreviewDialog dialog(documentItem(), 3);
    FakeBrowserHost *view = serverPageView(dialog);
    QVERIFY(view);
    // The view is told the permitted host as soon as the dialog is built, before any address is
    // known.
    QCOMPARE(view->allowedHost, _wire.host());
    // The caller hears of the page before it loads.
    int navigationsAtSignal = -1;
    connect(&dialog, &FilePreviewDialog::filePreviewFinished, this,
            [&](bool, tag_SELECTEDITEM) { navigationsAtSignal = view->navigations.size(); });
    QSignalSpy finished(&dialog, &FilePreviewDialog::filePreviewFinished);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kWaitMs);
    QCOMPARE(finished.first().at(0).toBool(), true);
    QCOMPARE(finished.first().at(1).value<tag_SELECTEDITEM>().id, QStringLiteral("f1"));
    // No page had been opened when the signal was sent, and exactly one is open now: the report
    // comes first, the loading after it.
    QCOMPARE(navigationsAtSignal, 0);
    QCOMPARE(view->navigations, QList<QUrl>{QUrl(url)});
    QCOMPARE(dialog.form()->_stackedWidget->currentIndex(), 0);
}

void TestFilePreview::failedRequestReportsAtOnce()
{
    // Both the HTTP status and the result in the body say 500.
    CannedResponse failure = CannedResponse::json("{\"result\":500,\"message\":\"broken\"}");
    failure.status = 500;
    _wire.setResponse(addressPath(), failure);
    const int before = _wire.requestCount();
    FilePreviewDialog dialog(documentItem(), 0);
    // With 10 ms between attempts a retry would easily fall into the 300 ms wait below, so an
    // unchanged request count is meaningful.
    dialog.setRetryInterval(10);
    QSignalSpy finished(&dialog, &FilePreviewDialog::filePreviewFinished);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kWaitMs);
    QCOMPARE(finished.first().at(0).toBool(), false);
    // Given up at once: no retry follows.
    QTest::qWait(300);
    QCOMPARE(_wire.requestCount(), before + 1);
    QCOMPARE(finished.count(), 1);
}

void TestFilePreview::emptyAddressAskedForAMinuteThenFalse()
{
    const int before = _wire.requestCount();
    FilePreviewDialog dialog(documentItem(), 0);
    // With pauses of 10 ms instead of the usual length, the twelve repeats add only about 120 ms,
    // while their number stays the same.
    dialog.setRetryInterval(10);
    QSignalSpy finished(&dialog, &FilePreviewDialog::filePreviewFinished);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kWaitMs);
    QCOMPARE(finished.first().at(0).toBool(), false);
    // The first request and twelve more, 5000 ms apart: one minute.
    QCOMPARE(_wire.requestCount(), before + 13);
    // The window still changes to page 0, the one a loaded document uses, although nothing was
    // opened in the view.
    QCOMPARE(dialog.form()->_stackedWidget->currentIndex(), 0);
    QTest::qWait(300);
    QCOMPARE(_wire.requestCount(), before + 13);
    QVERIFY(serverPageView(dialog)->navigations.isEmpty());
}

void TestFilePreview::closingStopsRetriesAndLateReplyChangesNothing()
{
    const QString url = QStringLiteral("http://%1/preview/page/late").arg(_wire.host());
    // The reply is ready but held back until releaseAll, which lets the test close the window
    // while the request is open.
    _wire.setResponse(addressPath(), CannedResponse::json(previewReply(url)).held());
    const int before = _wire.requestCount();
    FilePreviewDialog dialog(documentItem(), 0);
    dialog.setRetryInterval(10);
    QSignalSpy finished(&dialog, &FilePreviewDialog::filePreviewFinished);
    // Closing makes sense only once the request has reached the server; closed earlier, there
    // might be no late reply to test.
    QTRY_COMPARE_WITH_TIMEOUT(_wire.heldCount(), 1, kWaitMs);
    dialog.show();
    dialog.close();
    // Closing empties the web view, so a page cannot stay alive in a closed window.
    QVERIFY(serverPageView(dialog)->clears >= 1);
    _wire.releaseAll();
    QTest::qWait(300);
    QCOMPARE(finished.count(), 0);
    QVERIFY(serverPageView(dialog)->navigations.isEmpty());
    // Only the first request was sent: neither the closing nor the late reply started another one.
    QCOMPARE(_wire.requestCount(), before + 1);
}

void TestFilePreview::editRoad_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("circleId");
    QTest::addColumn<QString>("localCopy"); // "", "current", "older version", "edited"
    QTest::addColumn<int>("target");        // of the download; 0: none

    // The local copy decides whether anything is downloaded, and the kind decides from where. The
    // two "missing copy" rows with circle 77 show it: kind 1 loads from the circle disk, kind 3
    // from the own disk.
    QTest::newRow("current copy") << 0 << QStringLiteral("-1") << QStringLiteral("current") << 0;
    QTest::newRow("missing copy, own disk") << 0 << QStringLiteral("-1") << QString() << int(FileTransfer::OwnDisk);
    QTest::newRow("older version, own disk") << 0 << QStringLiteral("-1") << QStringLiteral("older version")
                                             << int(FileTransfer::OwnDisk);
    QTest::newRow("missing copy, circle") << 1 << QStringLiteral("77") << QString() << int(FileTransfer::CircleDisk);
    QTest::newRow("missing copy, shared feed") << 3 << QStringLiteral("77") << QString() << int(FileTransfer::OwnDisk);
    // Saved edits that the online-edit handler has not uploaded yet are never overwritten.
    QTest::newRow("edits not uploaded") << 0 << QStringLiteral("-1") << QStringLiteral("edited") << 0;
}

void TestFilePreview::editRoad()
{
    QFETCH(int, kind);
    QFETCH(QString, circleId);
    QFETCH(QString, localCopy);
    QFETCH(int, target);

    const QByteArray content("the server's text\n");
    tag_SELECTEDITEM item = serverFile(QStringLiteral("notes.txt"), content);
    QVERIFY(!item.id.isEmpty());
    // Replaced after serverFile has finished, so the file itself still lies on the own disk,
    // whatever circle the row names.
    item.circleId = circleId;
    const QString localPath = item.localDir + QLatin1Char('/') + item.name;
    UserDatabase database(_sync->databasePath());
    if (!localCopy.isEmpty()) {
        // For "edited" the file on disk differs from the server's text while the record below
        // keeps the server's checksum. That difference is what marks edits not uploaded yet.
        const QByteArray local = localCopy == QLatin1String("edited") ? QByteArray("my edits\n") : content;
        QVERIFY(QDir().mkpath(item.localDir));
        QFile file(localPath);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(local) == local.size());
        file.close();
        FileTransferTask record;
        record.path = localPath;
        record.rid = item.id;
        record.prid = item.folderId;
        record.cid = circleId;
        // "Older version" writes revision 0 while the item has version 1. The bytes are the same,
        // so the revision alone must cause the download.
        record.file_revision = localCopy == QLatin1String("older version") ? 0 : int(item.version);
        record.file_checksum = md5(content);
        QVERIFY(database.insertFileEditLog(record));
    }
    // Without a local copy there is no record, and the lookup gives an empty default task.
    const FileTransferTask recordBefore = database.getTasksByFileDir(item.localDir).value(localPath);

    StandInOpener opener(0);
    // The spies are connected before the click, so even a task queued during the click is seen.
    QSignalSpy queued(_queue.get(), &FileTransferTaskQueue::stateChanged);
    QSignalSpy downloaded(_queue.get(), &FileTransferTaskQueue::downloadFinish);
    FilePreviewDialog dialog(item, kind);
    dialog.form()->_fileEditBtn->click();

    // Nothing to download: the existing file is opened directly and the queue is never touched.
    if (target == 0) {
        QTRY_COMPARE_WITH_TIMEOUT(opener.calls().size(), 1, kWaitMs);
        QVERIFY(opener.calls().first().contains(localPath));
        QCOMPARE(queued.count(), 0);
        // The copy and its record stay as they were: the handler uploads the edits later.
        const FileTransferTask recordAfter = database.getTasksByFileDir(item.localDir).value(localPath);
        QCOMPARE(recordAfter.file_checksum, recordBefore.file_checksum);
        QCOMPARE(recordAfter.file_revision, recordBefore.file_revision);
        if (localCopy == QLatin1String("edited")) {
            QFile file(localPath);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), QByteArray("my edits\n"));
        }
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(queued.count() >= 1, kWaitMs);
    const FileTransferTask task = queued.first().first().value<FileTransferTask>();
    QCOMPARE(task.rid, item.id);
    QCOMPARE(task.target, target);
    // The task must ask for the item's current version, also when the local record names an older
    // one.
    QCOMPARE(task.file_revision, int(item.version));
    if (circleId != QLatin1String("-1"))
        return; // the devserver holds the file on the own disk only: the target is what counts
    QTRY_COMPARE_WITH_TIMEOUT(downloaded.count(), 1, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(opener.calls().size(), 1, kWaitMs);
    QVERIFY(opener.calls().first().contains(localPath));
    // The finished download has to leave a record with the file's id, its folder and the checksum
    // of the received text. A later edit is recognised by comparing with it.
    const FileTransferTask record = database.getTasksByFileDir(item.localDir).value(localPath);
    QCOMPARE(record.rid, item.id);
    QCOMPARE(record.prid, item.folderId);
    QCOMPARE(record.file_checksum, md5(content));
    QFile file(localPath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), content);
}

void TestFilePreview::otherDownloadIsIgnored()
{
    const QByteArray content("to open\n");
    const tag_SELECTEDITEM item = serverFile(QStringLiteral("plan.txt"), content);
    QVERIFY(!item.id.isEmpty());
    StandInOpener opener(0);
    // The dialog's own download is held back a while on the devserver.
    const QString download = QStringLiteral("/pda/%1/fcommon/%2/get_download_info").arg(uid(), item.id);
    // Applies once and only to this file's download information, so the dialog's own transfer is
    // under way for at least 1500 ms.
    const QVariantMap delay{{QStringLiteral("path"), download},
                            {QStringLiteral("delay_ms"), 1500},
                            {QStringLiteral("times"), 1}};
    QCOMPARE(_server.admin(QStringLiteral("fault"), delay).value(QStringLiteral("result")).toInt(), 200);
    FilePreviewDialog dialog(item, 0);
    FileTransferTask other;
    // Neither the id nor the path matches the dialog's item, although the state says done.
    other.rid = QStringLiteral("someone-else");
    other.path = _sync->localPath(QStringLiteral("other.txt"));
    other.state = FileTransferTask::Done;
    dialog.form()->_fileEditBtn->click();
    // Another download ends while the dialog's own is still under way.
    emit _queue->downloadFinish(other);
    QTest::qWait(200);
    QVERIFY(opener.calls().isEmpty());
    // Still listening: its own download opens.
    QTRY_COMPARE_WITH_TIMEOUT(opener.calls().size(), 1, kWaitMs);
    QVERIFY(opener.calls().first().contains(item.localDir + QLatin1Char('/') + item.name));
}

void TestFilePreview::openWithOnPictureKeepsFile()
{
    tag_SELECTEDITEM item = documentItem(QStringLiteral("Photo.JPG"));
    QVERIFY(QDir().mkpath(item.localDir));
    // The picture is put where an editable copy would be stored, so no download is needed and the
    // queue stays idle.
    const QString path = item.localDir + QStringLiteral("/Photo.JPG");
    QVERIFY(cornersImage().save(path, "PNG"));
    QStringList shown;
    // Notes the class of each dialog that appears and dismisses it, so the test does not stop at a
    // modal window.
    DialogAutoAnswer::Scope answer([&](QDialog *dialog) {
        shown << QString::fromLatin1(dialog->metaObject()->className());
        return int(QDialog::Rejected);
    });
    QSignalSpy queued(_queue.get(), &FileTransferTaskQueue::stateChanged);
    FilePreviewDialog dialog(item, 0);
    dialog.setPreviewPath(path);
    dialog.form()->_openMethodBtn->click();
    // The picture is there already: recorded for editing and offered to a program of choice.
    QTRY_COMPARE_WITH_TIMEOUT(shown, QStringList{QStringLiteral("OpenWithChooser")}, kWaitMs);
    QCOMPARE(queued.count(), 0);
    // The record exists even though the chooser was cancelled, so it does not depend on a program
    // being picked.
    QCOMPARE(UserDatabase(_sync->databasePath()).getTasksByFileDir(item.localDir).value(path).rid, item.id);
    // Opened elsewhere now: closing the preview leaves the file.
    dialog.deletePreviewFile();
    QVERIFY(QFileInfo::exists(path));
}

// A downloaded script is opened only when the user agrees, and stays without the executable bit.
void TestFilePreview::downloadedScriptAsksFirst()
{
    const tag_SELECTEDITEM item = serverFile(QStringLiteral("run.sh"), "#!/bin/sh\ntouch \"$0.ran\"\n");
    QVERIFY(!item.id.isEmpty());
    const QString localPath = item.localDir + QLatin1Char('/') + item.name;
    StandInOpener opener(0);
    QStringList shown;
    DialogAutoAnswer::Scope answer([&](QDialog *dialog) {
        shown << QString::fromLatin1(dialog->metaObject()->className());
        return 0; // no
    });
    QSignalSpy downloaded(_queue.get(), &FileTransferTaskQueue::downloadFinish);
    FilePreviewDialog dialog(item, 0);
    dialog.form()->_fileEditBtn->click();
    QTRY_COMPARE_WITH_TIMEOUT(downloaded.count(), 1, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(shown, QStringList{QStringLiteral("BaseMessageBox")}, kWaitMs);
    // The question has been answered by now; the wait gives a wrongly started opening time to
    // show.
    QTest::qWait(300);
    QVERIFY(opener.calls().isEmpty());
    QVERIFY(!QFileInfo::exists(localPath + QStringLiteral(".ran")));
    // Masks out everything except the three executable bits, so the read and write permissions may
    // be anything.
    QCOMPARE(QFile::permissions(localPath) & (QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther),
             QFile::Permissions());
}

void TestFilePreview::refusedNameEndsTheRoad()
{
    LogCapture log;
    // Joined to the item's folder ".vek/localedit/f1", this name would lead one level up, to
    // ".vek/localedit/escape.txt".
    tag_SELECTEDITEM item = documentItem(QStringLiteral("../escape.txt"));
    StandInOpener opener(0);
    QSignalSpy queued(_queue.get(), &FileTransferTaskQueue::stateChanged);
    FilePreviewDialog dialog(item, 0);
    dialog.form()->_fileEditBtn->click();
    // Checked without waiting: the name is refused during the click itself, before a task is
    // queued or a program is asked to open anything.
    QVERIFY(log.contains(QStringLiteral("cannot be a local file name")));
    QTest::qWait(200);
    QCOMPARE(queued.count(), 0);
    QVERIFY(opener.calls().isEmpty());
    QVERIFY(!QFileInfo::exists(_sync->localPath(QStringLiteral(".vek/localedit/escape.txt"))));
}

QTEST_MAIN(TestFilePreview)
#include "tst_filepreview.moc"
