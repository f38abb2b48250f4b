/*
 * Follows one share link from its creation to the download of the shared bytes, against a started
 * dev server. Setup signs in and remembers the folder that the test file is put into. The test
 * then passes one value on to the next: the file's id goes into the dialog, the dialog's address
 * must come back from the saved QR picture and from the list model's detail, and the target built
 * from that detail leads to the file. The steps depend on each other, so the first failed check
 * ends the run.
 */
#include "CreateOutChainDialog.h"
#include "OutChainModel.h"
#include "OutChainText.h"

#include "DemoAccounts.h"
#include "DialogAutoAnswer.h"
#include "SessionFixture.h"

#include <QCryptographicHash>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QtTest>

using namespace DemoAccounts;

namespace {

const int kWaitMs = 20000;

QString key(const char *text)
{
    return QString::fromUtf8(text);
}

} // namespace

// A link made in the create dialog, followed as its receiver would: the saved QR picture
// reads back as the link's address, and the list's link hands out the file's bytes.
class TestOutChainFlow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void createdLinkGivesTheFile();

private:
    SessionFixture _fixture;
    QString _demoTop;
};

void TestOutChainFlow::initTestCase()
{
    QVERIFY(_fixture.startServer());
    QVERIFY(_fixture.signIn(key(DemoUser), key(Password)));
    const QVariantMap top = _fixture.server().signedJson("GET", QStringLiteral("/pda/101/my_disk/-1?get_sync_type=2"),
                                                         {}, key(DemoUser), key(Password));
    // The top folder's id is read from the parent_id of the first folder listed in it. With no
    // folder listed, value(0) yields an invalid variant and the id ends up empty, which the next
    // check catches.
    _demoTop = top.value(key("my_disk")).toMap().value(key("folders")).toList().value(0).toMap()
                   .value(key("parent_id")).toString();
    QVERIFY(!_demoTop.isEmpty());
}

void TestOutChainFlow::cleanup()
{
    _fixture.server().printLogTailIfTestFailed();
}

void TestOutChainFlow::createdLinkGivesTheFile()
{
    const QString zbarimg = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
    // The skip comes before any file or link is created, so without the tool the download part
    // does not run either.
    if (zbarimg.isEmpty())
        QSKIP("zbarimg (zbar-tools) missing");
    const QString name = key("季度预算.csv");
    const QByteArray content = "季度,金额\n一,1200\n二,3400\n";
    const QString fileId = _fixture.server().addFileWithVersions(_demoTop, name, {content});
    QVERIFY(!fileId.isEmpty());

    // The dialog creates the link and shows its page of details.
    CreateOutChainDialog dialog(name, {fileId}, {});
    dialog.show();
    auto *pages = dialog.findChild<QStackedWidget *>(key("stackedWidget"));
    QVERIFY(pages);
    dialog.findChild<QPushButton *>(key("_ok_btn"))->click();
    // Page 1 holds the details. The address field is read only after the switch to it, which waits
    // for the link to be created.
    QTRY_COMPARE_WITH_TIMEOUT(pages->currentIndex(), 1, kWaitMs);
    const QString chainUrl = dialog.findChild<QLineEdit *>(key("_chainUrl"))->text();
    QVERIFY(chainUrl.startsWith(_fixture.server().baseUrl()));

    // Its QR picture, saved where the user chose, reads back as the address.
    QTemporaryDir folder;
    int choosers = 0;
    {
        // The answers are given only while this scope lives, so it has to enclose the signal that
        // opens the chooser. Other dialogs are accepted without being counted.
        DialogAutoAnswer::Scope user([&](QDialog *box) {
            auto *chooser = qobject_cast<QFileDialog *>(box);
            if (!chooser)
                return int(QDialog::Accepted); // the success notice
            ++choosers;
            // The chooser is sent to the parent and the folder's own name is typed in: for
            // /tmp/abc that is directory /tmp and name abc.
            chooser->setDirectory(QFileInfo(folder.path()).absolutePath());
            chooser->findChild<QLineEdit *>(key("fileNameEdit"))->setText(QFileInfo(folder.path()).fileName());
            box->accept(); // what the OK button does
            return chooser->result();
        });
        emit dialog.findChild<QLabel *>(key("_downloadChainCode"))->linkActivated(key("0"));
    }
    QCOMPARE(choosers, 1);
    const QString picture = QDir(folder.path()).filePath(name + key(".jpg"));
    QVERIFY(QFileInfo::exists(picture));
    QProcess zbar;
    // With --raw the tool prints the content without the code type in front, and trimmed() drops
    // the final line break, so the output can equal the address exactly.
    zbar.start(zbarimg, {key("--raw"), key("-q"), picture});
    QVERIFY(zbar.waitForFinished(kWaitMs));
    QCOMPARE(QString::fromUtf8(zbar.readAllStandardOutput()).trimmed(), chainUrl);

    // The newest row of the list is that link; its address and code open the listing.
    OutChainModel model;
    model.reload(8, false);
    QTRY_VERIFY_WITH_TIMEOUT(!model.isBusy() && model.rowCount() > 0, kWaitMs);
    QCOMPARE(gAppDecodedLinkText(model.rows().value(0).toMap().value(key("title"))), name);
    model.loadDetail(model.index(0, 0));
    QTRY_VERIFY_WITH_TIMEOUT(!model.currentDetail().isEmpty(), kWaitMs);
    QCOMPARE(model.currentDetail().value(key("chain_url")).toString(), chainUrl);
    const QString target = gAppLinkTarget(model.currentDetail());

    DevServerProcess &server = _fixture.server();
    const DevHttpReply listing = server.send(QNetworkRequest(QUrl(target))); // no signature: anyone
    QCOMPARE(listing.httpStatus, 200);
    const QString html = QString::fromUtf8(listing.body);
    QVERIFY2(html.contains(name), qPrintable(html));
    const QRegularExpressionMatch href =
        QRegularExpression(QStringLiteral("href=['\"]([^'\"]*/file/[^'\"]*)['\"]")).match(html);
    QVERIFY2(href.hasMatch(), qPrintable(html));
    // The added slash makes the link's last path segment count as a folder. From /s/abc/ a
    // relative file/1 resolves to /s/abc/file/1, while from /s/abc it would become /s/file/1.
    const QUrl fileUrl = QUrl(target + key("/")).resolved(QUrl(href.captured(1)));
    const DevHttpReply bytes = server.send(QNetworkRequest(fileUrl));
    QCOMPARE(bytes.httpStatus, 200);
    // Comparing digests keeps a failure message to two short hex strings instead of the file's
    // content.
    QCOMPARE(QCryptographicHash::hash(bytes.body, QCryptographicHash::Md5).toHex(),
             QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex());
}

QTEST_MAIN(TestOutChainFlow)
#include "tst_outchainflow.moc"
