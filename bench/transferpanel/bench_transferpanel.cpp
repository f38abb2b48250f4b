// The main window's transfer panel following a folder upload: the demo account signed in
// against a devserver, the window open on its upload list, and the reports the queue sends for
// every file of one folder (waiting, then running, then done, the done ones stored in batches
// first as the queue commits them) fed to the window's lists directly, as the queue emits them.
// A folder of 2,000 files and one of 20,000 in the same run: what the window spends on the GUI
// thread per file should not grow with the folder. Fails (exit 1) when a file of the large
// folder costs more than three times one of the small.

#include "CircleDiskDialog.h"
#include "DbTransaction.h"
#include "EventLoopWait.h"
#include "FileTransferTaskQueue.h"
#include "FileTransferTreeModelV3.h"
#include "MainWindowTestKit.h"
#include "QuietMessages.h"
#include "TransferSessionObjects.h"
#include "UserDatabase.h"
#include "UserManager.h"
#include "ui_CloudDiskWidget.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QPushButton>

#include <cstdio>

namespace {

// Reports come a few at a time between two passes of the event loop (the window repaints then).
constexpr int kReportsPerPass = 10;
// The queue commits the outcomes it gathered a few at a time, then announces them.
constexpr int kFilesPerCommit = 50;
constexpr double kWorstRatio = 3.0;

FileTransferTaskQueue *queue()
{
    return UserManager::sharedInstance()->transferTaskQueue();
}

class FolderUpload
{
public:
    FolderUpload(CircleDiskDialog &window, int files) : _window(window)
    {
        const QString tag = QStringLiteral("%1|bench-%2|上传%2").arg(FileTransferTask::newTaskId()).arg(files);
        const quint32 now = quint32(QDateTime::currentSecsSinceEpoch());
        for (int i = 0; i < files; ++i) {
            FileTransferTask task;
            task.id = FileTransferTask::newTaskId();
            task.pid = tag;
            task.type = FileTransferTask::Upload;
            task.state = FileTransferTask::Waiting;
            task.path = QStringLiteral("/home/demo/上传%1/file-%2.txt").arg(files).arg(i, 5, 10, QLatin1Char('0'));
            task.file_size = 4096;
            task.file_checksum = QStringLiteral("0123456789abcdef0123456789abcdef");
            task.created = task.modified = now;
            _tasks.append(task);
        }
    }

    // Milliseconds the window spent on the reports of every file; false when its counts went wrong.
    bool run(double *milliseconds)
    {
        store(0, _tasks.size(), FileTransferTask::Waiting);
        for (const FileTransferTask &task : qAsConst(_tasks))
            report(task);
        if (!counts(_tasks.size()))
            return false;
        for (int first = 0; first < _tasks.size(); first += kFilesPerCommit) {
            const int end = qMin(first + kFilesPerCommit, _tasks.size());
            for (int i = first; i < end; ++i) {
                FileTransferTask running = _tasks.at(i);
                running.state = FileTransferTask::Running;
                running.file_transferred = running.file_size / 2;
                report(running);
            }
            store(first, end, FileTransferTask::Done);
            for (int i = first; i < end; ++i) {
                FileTransferTask done = _tasks.at(i);
                done.state = FileTransferTask::Done;
                done.file_transferred = done.file_size;
                report(done);
            }
        }
        passEventLoop();
        *milliseconds = double(_spent) / 1e6;
        return counts(0);
    }

private:
    // Timed: the emission and, every few reports, a pass of the event loop.
    void report(const FileTransferTask &task)
    {
        QElapsedTimer timer;
        timer.start();
        emit queue()->stateChanged(task);
        if (++_reports % kReportsPerPass == 0)
            QApplication::processEvents();
        _spent += timer.nsecsElapsed();
    }

    void passEventLoop()
    {
        QElapsedTimer timer;
        timer.start();
        QApplication::processEvents();
        _spent += timer.nsecsElapsed();
    }

    // Not timed: the queue's own writes.
    void store(int first, int end, int state)
    {
        UserDatabase database;
        DbTransaction transaction = database.transaction("bench", __func__);
        for (int i = first; i < end; ++i) {
            FileTransferTask task = _tasks.at(i);
            task.state = state;
            task.file_transferred = state == FileTransferTask::Done ? task.file_size : 0;
            state == FileTransferTask::Waiting ? database.insertTransferTask(task) : database.updateTransferTask(task);
        }
        transaction.commit();
    }

    bool counts(int files) const
    {
        const QString shown = _window._ui->_upload_btn->text();
        if (shown == QStringLiteral("正在上传(%1)").arg(files))
            return true;
        std::fprintf(stderr, "the upload tab shows %s with %d files listed\n", qPrintable(shown), files);
        return false;
    }

    CircleDiskDialog &_window;
    QList<FileTransferTask> _tasks;
    qint64 _spent = 0;
    qint64 _reports = 0;
};

// Microseconds per file of a folder upload of that many files; negative on failure.
double microsecondsPerFile(CircleDiskDialog &window, int files)
{
    double milliseconds = 0;
    FolderUpload upload(window, files);
    if (!upload.run(&milliseconds))
        return -1;
    // The history starts empty for the next folder (not timed).
    UserDatabase().clearFinishedTransferTasks();
    window._finishedListModel->loadData();
    return milliseconds * 1000 / files;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    installQuietMessages();
    const int small = argc > 1 ? qMax(1, QString::fromLocal8Bit(argv[1]).toInt()) : 2000;
    const int large = argc > 2 ? qMax(1, QString::fromLocal8Bit(argv[2]).toInt()) : 20000;

    gAppRegisterTransferSessionObjects();
    MainWindowTestKit kit;
    if (!kit.signIn() || !queue()) {
        std::fprintf(stderr, "could not sign in against the devserver\n");
        return 2;
    }
    kit.settleSyncEngine();
    std::unique_ptr<CircleDiskDialog> window = kit.open();
    // The lists load a moment after the window is built.
    int listsLoaded = 0;
    EventLoopWait wait;
    if (window) {
        for (FileTransferTreeModelV3 *list : {window->_uploadListModel, window->_downloadListModel, window->_finishedListModel}) {
            QObject::connect(list, &FileTransferTreeModelV3::taskFinished, window.get(), [&listsLoaded] { ++listsLoaded; });
            wait.wakeOn(list, &FileTransferTreeModelV3::taskFinished);
        }
    }
    if (!window || !MainWindowTestKit::waitForListing(*window) || !wait.until([&] { return listsLoaded >= 3; }, 20000)) {
        std::fprintf(stderr, "the main window did not load\n");
        return 2;
    }
    // The panel shows the upload list.
    window->setUpDownListCurrentIndex(0);

    microsecondsPerFile(*window, 200); // warms caches, fonts and the statements
    const double smallUs = microsecondsPerFile(*window, small);
    const double largeUs = microsecondsPerFile(*window, large);
    if (smallUs < 0 || largeUs < 0)
        return 2;
    const double ratio = smallUs > 0 ? largeUs / smallUs : 0.0;
    std::printf("folder upload of %6d files: %9.1f us of GUI thread per file (3 reports)\n", small, smallUs);
    std::printf("folder upload of %6d files: %9.1f us of GUI thread per file (3 reports)\n", large, largeUs);
    std::printf("ratio per file %d / %d: %.2f (goal: flat, at most %.1f)\n", large, small, ratio, kWorstRatio);
    return ratio <= kWorstRatio ? 0 : 1;
}
