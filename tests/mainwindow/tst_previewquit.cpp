// 退出 after previews on the real web engine: a program of its own (this executable started
// again) signs in, opens the main window as the root window does, previews a document and closes
// the preview, as many times as asked, and quits through the tray's or the main window's 退出.
// Its web pages must be gone before its application object: one left to the engine's own end
// kills the process with a signal after main has returned.
#include "BaseDialog.h"
#include "BrowserHost.h"
#include "CircleDiskDialog.h"
#include "FilePreviewDialog.h"
#include "FilePreviewWidget.h"
#include "MainWindowTestKit.h"
#include "MainWindowTestSteps.h"
#include "MetaTypes.h"
#include "RootHiddenWindow.h"
#include "TransferSessionObjects.h"
#include "WebEngineBrowserHost.h"
#include "WebEngineProcessSettings.h"
#include "WindowRegistry.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cstdio>
#include <cstring>

namespace {

const char *const kChildOption = "--preview-then-quit";
const QString kMainWindow = QStringLiteral("CircleDiskDialog");
const QString kDocument = QStringLiteral("欢迎使用书匣.txt");
// The engine starts its helper processes on the first page: generous on a loaded machine.
constexpr int kLoadMs = 60000;
constexpr int kChildMs = 240000;
// What the program says once its previews are done and it quits; the parent reads it.
const QByteArray kQuitting("previews shown, quitting: ");

enum ChildFailure { SignInFailed = 2, NoMainWindow, PageNotLoaded, NoQuitEntry };

int childFailed(ChildFailure failure, const char *what)
{
    qCritical("the program under test stopped: %s", what);
    return failure;
}

// Previews the document and closes the preview; false when the page did not load.
bool previewOnce(CircleDiskDialog &window)
{
    const tag_SELECTEDITEM item = selectItem(window, kDocument, QString());
    if (item.id.isEmpty())
        return false;
    window.addSelectedFile({item});
    window.openDiskFile();
    if (!window._previewDialog || !window._previewDialog->form()->_axWidget)
        return false;
    QSignalSpy loaded(window._previewDialog->form()->_axWidget, &BrowserHost::loadFinished);
    if (!QTest::qWaitFor([&loaded] { return !loaded.isEmpty(); }, kLoadMs) || !loaded.first().first().toBool())
        return false;
    // The × of its title bar.
    window._previewDialog->close();
    return !window._previewDialog->isVisible();
}

QAction *quitEntry(const QString &way, RootHiddenWindow &root, CircleDiskDialog &window)
{
    if (way == QLatin1String("tray"))
        return root.findChild<QAction *>(QStringLiteral("_quitAction"));
    window.showCloudDiskMenu();
    for (QAction *action : window._mainMenu->actions()) {
        if (action->text() == QStringLiteral("退出"))
            return action;
    }
    return nullptr;
}

// The program: main's order of things, the session and its windows in place of the login.
int runProgram(int argc, char *argv[], const QString &way, int previews)
{
    gAppPrepareWebEngine();
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    gAppRegisterMetaTypes();
    qRegisterMetaType<tag_SELECTEDITEM>();
    qRegisterMetaType<QList<tag_SELECTEDITEM>>();
    gAppRegisterTransferSessionObjects();
    gAppRegisterWebEngineBrowserHost();
    int result = 0;
    {
        MainWindowTestKit kit;
        if (!kit.signIn())
            return childFailed(SignInFailed, "sign-in");
        RootHiddenWindow root(nullptr);
        WindowRegistry::show(kMainWindow, {{QStringLiteral("page"), QStringLiteral("cloudDisk")}});
        auto *window = qobject_cast<CircleDiskDialog *>(BaseDialog::findDialog(kMainWindow));
        if (!window || !MainWindowTestKit::waitForListing(*window))
            return childFailed(NoMainWindow, "main window");
        for (int preview = 0; preview < previews; ++preview) {
            if (!previewOnce(*window))
                return childFailed(PageNotLoaded, "preview");
        }
        QAction *quit = quitEntry(way, root, *window);
        if (!quit)
            return childFailed(NoQuitEntry, "退出 entry");
        printf("%s%d\n", kQuitting.constData(), previews);
        fflush(stdout);
        QTimer::singleShot(0, quit, &QAction::trigger);
        result = application.exec();
    }
    return result;
}

} // namespace

class TestPreviewQuit : public QObject
{
    Q_OBJECT

private slots:
    void quitAfterPreviewsEndsCleanly_data();
    void quitAfterPreviewsEndsCleanly();
};

void TestPreviewQuit::quitAfterPreviewsEndsCleanly_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<int>("previews");
    QTest::newRow("tray, one preview") << "tray" << 1;
    QTest::newRow("tray, three previews") << "tray" << 3;
    QTest::newRow("main window's menu, one preview") << "menu" << 1;
}

void TestPreviewQuit::quitAfterPreviewsEndsCleanly()
{
    QFETCH(QString, way);
    QFETCH(int, previews);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QProcess program;
    // Its output stays in a log of the test's folder; its core dump, if any, lands there too.
    program.setWorkingDirectory(dir.path());
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.setStandardOutputFile(dir.filePath(QStringLiteral("program.log")));
    program.start(QCoreApplication::applicationFilePath(),
                  {QString::fromLatin1(kChildOption), way, QString::number(previews)});
    QVERIFY(program.waitForStarted());
    const bool ended = program.waitForFinished(kChildMs);
    if (!ended)
        program.kill();
    QFile log(dir.filePath(QStringLiteral("program.log")));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray output = log.readAll();
    const QByteArray tail = output.right(600);
    QVERIFY2(ended, tail.constData());
    QVERIFY2(output.contains(kQuitting + QByteArray::number(previews)), tail.constData());
    QVERIFY2(program.exitStatus() == QProcess::NormalExit, tail.constData());
    QCOMPARE(program.exitCode(), 0);
}

int main(int argc, char *argv[])
{
    if (argc == 4 && std::strcmp(argv[1], kChildOption) == 0) {
        const QString way = QString::fromLocal8Bit(argv[2]);
        const int previews = QByteArray(argv[3]).toInt();
        return runProgram(1, argv, way, previews);
    }
    QCoreApplication application(argc, argv);
    TestPreviewQuit test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_previewquit.moc"
