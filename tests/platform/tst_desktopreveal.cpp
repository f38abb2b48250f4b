#include "DesktopLauncher.h"
#include "DesktopOpener.h"
#include "DialogAutoAnswer.h"
#include "StandInFileManager.h"
#include "StandInOpener.h"
#include "TestFiles.h"

#include <QDialog>
#include <QLabel>
#include <QtTest>

// Showing a file in the file manager: its D-Bus ShowItems where one answers, else the folder
// that holds the file through the desktop's opener, else a box naming that folder.
class TestDesktopReveal : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void reveal_data();
    void reveal();

private:
    StandInFileManager _fileManager;
};

void TestDesktopReveal::initTestCase()
{
    // Before anything touches the session bus, so that no real file manager is ever asked.
    QString error;
    QVERIFY2(_fileManager.start(&error), qPrintable(error));
}

void TestDesktopReveal::cleanup()
{
    _fileManager.clear();
    _fileManager.setFailing(false);
    QVERIFY(_fileManager.setOwnsName(true));
}

void TestDesktopReveal::reveal_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("isFolder");
    QTest::addColumn<QString>("fileManager"); // "shows", "fails" or "none"
    QTest::addColumn<int>("openerExit");
    QTest::addColumn<bool>("opened");
    const int none = StandInOpener::NoOpener;
    QTest::newRow("file shown by the file manager") << "报告.txt" << false << "shows" << none << true;
    QTest::newRow("folder shown by the file manager") << "资料" << true << "shows" << none << true;
    QTest::newRow("name with blanks and quotes") << "a b'\"; $(x).txt" << false << "shows" << none << true;
    QTest::newRow("name with a percent and a hash") << "100% #1.txt" << false << "shows" << none << true;
    QTest::newRow("no file manager: the folder opens") << "a b'\"; $(x).txt" << false << "none" << 0 << true;
    QTest::newRow("file manager fails: the folder opens") << "报告.txt" << false << "fails" << 0 << true;
    QTest::newRow("nothing opens the folder") << "报告.txt" << false << "none" << 4 << false;
}

void TestDesktopReveal::reveal()
{
    QFETCH(QString, name);
    QFETCH(bool, isFolder);
    QFETCH(QString, fileManager);
    QFETCH(int, openerExit);
    QFETCH(bool, opened);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    if (isFolder)
        QVERIFY(QDir().mkpath(path));
    else
        gTestWriteFile(dir.path(), name, "x");
    QVERIFY(_fileManager.setOwnsName(fileManager != QLatin1String("none")));
    _fileManager.setFailing(fileManager == QLatin1String("fails"));
    QStringList boxes;
    DialogAutoAnswer::Scope answer([&boxes](QDialog *dialog) {
        QStringList texts;
        for (const QLabel *label : dialog->findChildren<QLabel *>())
            texts << label->text();
        boxes << texts.join(QLatin1Char('\n')).remove(QLatin1Char('\n'));
        return 0;
    });

    StandInOpener opener(openerExit);
    DesktopLauncher *launcher = DesktopOpener::reveal(path);
    QVERIFY(launcher);
    QSignalSpy finished(launcher, &DesktopLauncher::finished);
    QVERIFY(finished.wait(30000));
    QCOMPARE(finished.first().first().toBool(), opened);
    QCoreApplication::processEvents(); // the box, when there is one

    if (fileManager != QLatin1String("none")) {
        // One item, its URI naming the path exactly, whatever the name holds.
        QCOMPARE(_fileManager.shownItems().size(), 1);
        const QStringList uris = _fileManager.shownItems().first();
        QCOMPARE(uris.size(), 1);
        QCOMPARE(QUrl(uris.first(), QUrl::StrictMode).toLocalFile(), path);
    } else {
        QVERIFY(_fileManager.shownItems().isEmpty());
    }
    if (fileManager == QLatin1String("shows")) {
        QVERIFY(opener.calls().isEmpty());
        QVERIFY(boxes.isEmpty());
        return;
    }
    // The folder that holds it, as one argument.
    QCOMPARE(opener.calls(), QList<QStringList>{QStringList{dir.path()}});
    if (opened) {
        QVERIFY(boxes.isEmpty());
    } else {
        QCOMPARE(boxes.size(), 1);
        QVERIFY2(boxes.first().contains(dir.path()), qPrintable(boxes.first()));
    }
}

QTEST_MAIN(TestDesktopReveal)
#include "tst_desktopreveal.moc"
