#include "DemoAccounts.h"
#include "FileTransferTaskQueue.h"
#include "IMPauseButton.h"
#include "IMUpLoadButton.h"
#include "IMUploadProgressBar.h"
#include "IMUploadSpeedLabel.h"
#include "SessionFixture.h"
#include "SessionObjectFactories.h"
#include "SyncFolderFixture.h"
#include "UserDatabase.h"
#include "UserManager.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// One report of the queue; second is the clock's second while it is handled.
struct Report
{
    int type;
    int state;
    QString id;
    QString pid;
    QString sessionid;
    qint64 size;
    qint64 transferred;
    quint32 second;
};
using Reports = QList<Report>;

enum Indicator { SpeedLabel, ProgressBar, PauseButton, UploadButton };

const QString kSession = QStringLiteral("102|1700000000");
// A folder upload's key whose folder name holds a comma.
const QString kFolder = QStringLiteral("up|1700000000|资料,二");
const quint32 kStart = 100;

Report running(const QString &id, qint64 transferred, quint32 second, const QString &pid = QString(),
               qint64 size = 10000)
{
    return Report{FileTransferTask::Upload, FileTransferTask::Running, id, pid, kSession, size, transferred, second};
}

Report withState(int state, const QString &id = QStringLiteral("t1"), const QString &pid = QString())
{
    return Report{FileTransferTask::Upload, state, id, pid, kSession, 1000, 0, kStart};
}

Report upload(const QString &sessionid, int type = FileTransferTask::Upload)
{
    return Report{type, FileTransferTask::Running, QStringLiteral("t1"), QString(), sessionid, 1000, 10, kStart};
}

Reports times(int count, const Report &report)
{
    return Reports() << QVector<Report>(count, report).toList();
}

FileTransferTask taskOf(const Report &report)
{
    FileTransferTask task;
    task.id = report.id;
    task.pid = report.pid;
    task.type = report.type;
    task.state = report.state;
    task.sessionid = report.sessionid;
    task.file_size = report.size;
    task.file_transferred = report.transferred;
    return task;
}

// A file of a folder upload as the store holds it.
FileTransferTask storedMember(const QString &id, const QString &pid, qint64 size, qint64 transferred)
{
    FileTransferTask task = taskOf(Report{0, FileTransferTask::Running, id, pid, kSession, size, transferred, 0});
    task.path = QStringLiteral("/home/u/资料,二/") + id;
    task.file_checksum = QStringLiteral("c");
    return task;
}

QImage iconImage(const QIcon &icon)
{
    return icon.pixmap(20, 20).toImage();
}

const QString kPauseIcon = QStringLiteral(":/images/fileTransferManage/btn_pause.png");
const QString kStartIcon = QStringLiteral(":/images/fileTransferManage/btn_start.png");

} // namespace

Q_DECLARE_METATYPE(Report)
Q_DECLARE_METATYPE(Indicator)

// The chat upload rows' indicators and the chat page's upload button, driven by the reports
// of the signed-in user's transfer queue.
class TestChatUploadIndicators : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void indicators_data();
    void indicators();
    void uploadButtonFollowsTheNewQueue();
    void uploadButtonPaintsIconAndTextRightAligned();
    void uploadButtonFollowsEveryLogin();
};

void TestChatUploadIndicators::initTestCase()
{
    // The icon comparisons below mean nothing unless both pictures are there and differ.
    QVERIFY(QFile::exists(kPauseIcon));
    QVERIFY(QFile::exists(kStartIcon));
    QVERIFY(iconImage(QIcon(kPauseIcon)) != iconImage(QIcon(kStartIcon)));
}

// key: the row key (the session key for the upload button); stored: the folder's files in the
// store; expected: the speed text, the bar's value, the pause button's icon, or the relay count.
void TestChatUploadIndicators::indicators_data()
{
    QTest::addColumn<Indicator>("indicator");
    QTest::addColumn<QString>("key");
    QTest::addColumn<Reports>("reports");
    QTest::addColumn<FileTransferTaskList>("stored");
    QTest::addColumn<QVariant>("expected");
    const QString t1 = QStringLiteral("t1");
    const FileTransferTaskList none;

    // The speed: one sample a second, the average of the last speed and the new bytes.
    QTest::newRow("speed: a new label") << SpeedLabel << t1 << Reports() << none << QVariant("0B/s");
    QTest::newRow("speed: 3000 bytes in one second")
        << SpeedLabel << t1 << Reports{running(t1, 3000, kStart + 1)} << none << QVariant("1KB/s");
    QTest::newRow("speed: a second report in the same second")
        << SpeedLabel << t1 << Reports{running(t1, 3000, kStart + 1), running(t1, 9000, kStart + 1)} << none
        << QVariant("1KB/s");
    QTest::newRow("speed: no increase")
        << SpeedLabel << t1 << Reports{running(t1, 3000, kStart + 1), running(t1, 3000, kStart + 2)} << none
        << QVariant("1KB/s");
    QTest::newRow("speed: the next second averages")
        << SpeedLabel << t1 << Reports{running(t1, 3000, kStart + 1), running(t1, 9000, kStart + 2)} << none
        << QVariant("3KB/s");
    Report download = running(t1, 3000, kStart + 1);
    download.type = FileTransferTask::Download;
    QTest::newRow("speed: a download") << SpeedLabel << t1 << Reports{download} << none << QVariant("0B/s");
    Report otherSession = running(t1, 3000, kStart + 1);
    otherSession.sessionid = QStringLiteral("103|1700000000");
    QTest::newRow("speed: another session's task")
        << SpeedLabel << t1 << Reports{otherSession} << none << QVariant("0B/s");
    // A folder row: the first report of a file only notes its bytes.
    QTest::newRow("speed: a folder key holding a comma")
        << SpeedLabel << kFolder
        << Reports{running("f1", 1000, kStart + 1, kFolder), running("f1", 4000, kStart + 2, kFolder)} << none
        << QVariant("1KB/s");

    // The bar: every 10th running report of the row, the first at the 10th.
    QTest::newRow("bar: 9 running reports")
        << ProgressBar << t1 << times(9, running(t1, 5000, kStart)) << none << QVariant(-1);
    QTest::newRow("bar: the 10th running report")
        << ProgressBar << t1 << times(10, running(t1, 5000, kStart)) << none << QVariant(50);
    QTest::newRow("bar: a paused report does not count")
        << ProgressBar << t1 << times(9, running(t1, 5000, kStart)) + Reports{withState(FileTransferTask::Paused)}
        << none << QVariant(-1);
    QTest::newRow("bar: not quite done is not full")
        << ProgressBar << t1 << times(10, running(t1, 9999, kStart)) << none << QVariant(99);
    QTest::newRow("bar: an empty file")
        << ProgressBar << t1 << times(10, running(t1, 0, kStart, QString(), 0)) << none << QVariant(100);
    QTest::newRow("bar: a folder of empty files")
        << ProgressBar << kFolder << times(10, running("f1", 0, kStart, kFolder, 0))
        << FileTransferTaskList{storedMember("f1", kFolder, 0, 0), storedMember("f2", kFolder, 0, 0)}
        << QVariant(100);
    // The folder's figures are the store's sums over its files; its key holds a comma.
    QTest::newRow("bar: a folder key holding a comma")
        << ProgressBar << kFolder << times(10, running("f1", 1000, kStart, kFolder, 1000))
        << FileTransferTaskList{storedMember("f1", kFolder, 1000, 1000), storedMember("f2", kFolder, 3000, 1000)}
        << QVariant(50);

    // The pause button: the icon of the last state; a finished or cancelled task keeps it.
    QTest::newRow("pause: new") << PauseButton << t1 << Reports() << none << QVariant(kStartIcon);
    QTest::newRow("pause: 0") << PauseButton << t1 << Reports{withState(0)} << none << QVariant(kPauseIcon);
    QTest::newRow("pause: 1") << PauseButton << t1 << Reports{withState(1)} << none << QVariant(kPauseIcon);
    QTest::newRow("pause: 2") << PauseButton << t1 << Reports{withState(1), withState(2)} << none
                              << QVariant(kStartIcon);
    QTest::newRow("pause: 4") << PauseButton << t1 << Reports{withState(1), withState(4)} << none
                              << QVariant(kStartIcon);
    QTest::newRow("pause: 3") << PauseButton << t1 << Reports{withState(1), withState(3)} << none
                              << QVariant(kPauseIcon);
    QTest::newRow("pause: 5") << PauseButton << t1 << Reports{withState(2), withState(5)} << none
                              << QVariant(kStartIcon);
    QTest::newRow("pause: another task") << PauseButton << t1 << Reports{withState(1, QStringLiteral("t2"))}
                                         << none << QVariant(kStartIcon);
    QTest::newRow("pause: a folder key holding a comma")
        << PauseButton << kFolder << Reports{withState(1, QStringLiteral("f1"), kFolder)} << none
        << QVariant(kPauseIcon);

    // The upload button: the open session's uploads only (tagged "<key>|<batch time>").
    const QString key = QStringLiteral("12");
    QTest::newRow("button: its session") << UploadButton << key << Reports{upload("12|1700000000")} << none
                                         << QVariant(1);
    QTest::newRow("button: a session whose key starts alike")
        << UploadButton << key << Reports{upload("123|1700000000"), upload("123")} << none << QVariant(0);
    QTest::newRow("button: a download") << UploadButton << key
                                        << Reports{upload("12|1700000000", FileTransferTask::Download)} << none
                                        << QVariant(0);
    QTest::newRow("button: an empty key relays every upload")
        << UploadButton << QString() << Reports{upload("12|1"), upload("7|2"), upload(QString())} << none
        << QVariant(3);
}

void TestChatUploadIndicators::indicators()
{
    QFETCH(Indicator, indicator);
    QFETCH(QString, key);
    QFETCH(Reports, reports);
    QFETCH(FileTransferTaskList, stored);
    QFETCH(QVariant, expected);

    SyncFolderFixture sync;
    QVERIFY(sync.isValid());
    FileTransferTaskQueue queue(false);
    sync.session().setTransferTaskQueue(&queue);
    for (const FileTransferTask &task : stored) {
        // A new row holds no bytes yet; the engine's progress is an update.
        QVERIFY(UserDatabase().insertTransferTask(task));
        QVERIFY(UserDatabase().updateTransferTask(task));
    }
    quint32 now = kStart;

    IMUploadSpeedLabel label;
    label.setClock([&now] { return now; });
    FileTransferTask first;
    first.sessionid = kSession;
    first.speedTime = kStart;
    label.setRow(key, first);
    IMUploadProgressBar bar;
    bar.setRow(key, kSession);
    IMPauseButton pause(FileTransferTask::Waiting);
    pause.setRowKey(key);
    IMUpLoadButton button;
    button.setSessionKey(key);
    QSignalSpy relayed(&button, &IMUpLoadButton::uploadFileFromChat);

    for (const Report &report : reports) {
        now = report.second;
        emit queue.stateChanged(taskOf(report));
    }

    switch (indicator) {
    case SpeedLabel:
        QCOMPARE(label.text(), expected.toString());
        break;
    case ProgressBar:
        QCOMPARE(bar.value(), expected.toInt());
        break;
    case PauseButton: {
        QVERIFY(iconImage(pause.icon()) == iconImage(QIcon(expected.toString())));
        // The owner reads the state of the row's last report to pause or resume.
        int state = FileTransferTask::Waiting;
        for (const Report &report : reports)
            if (report.id == key || report.pid == key)
                state = report.state;
        QCOMPARE(pause.state(), state);
        break;
    }
    case UploadButton:
        QCOMPARE(relayed.count(), expected.toInt());
        for (const QList<QVariant> &arguments : relayed)
            QVERIFY(arguments.at(0).value<FileTransferTask>().sessionid.startsWith(key));
        break;
    }
}

// A new login brings a new queue: the button leaves the old one and relays the new one's.
void TestChatUploadIndicators::uploadButtonFollowsTheNewQueue()
{
    SyncFolderFixture sync;
    QVERIFY(sync.isValid());
    FileTransferTaskQueue oldQueue(false);
    sync.session().setTransferTaskQueue(&oldQueue);
    IMUpLoadButton button;
    QSignalSpy relayed(&button, &IMUpLoadButton::uploadFileFromChat);

    FileTransferTaskQueue newQueue(false);
    sync.session().setTransferTaskQueue(&newQueue);
    button.followTaskQueue();
    button.followTaskQueue(); // twice: still one connection
    emit oldQueue.stateChanged(taskOf(upload(kSession)));
    QCOMPARE(relayed.count(), 0);
    emit newQueue.stateChanged(taskOf(upload(kSession)));
    QCOMPARE(relayed.count(), 1);
}

// Only the icon, 12 px wide just before the text, and the text ending 5 px from the right edge;
// no button face.
void TestChatUploadIndicators::uploadButtonPaintsIconAndTextRightAligned()
{
    IMUpLoadButton button;
    button.setText(QStringLiteral("上传  1/3"));
    QPixmap red(12, 16);
    red.fill(Qt::red);
    button.setIcon(QIcon(red));
    button.resize(200, 26);
    QPalette palette = button.palette();
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::Button, Qt::green);
    palette.setColor(QPalette::ButtonText, Qt::black);
    button.setPalette(palette);
    const QImage image = button.grab().toImage();

    QRect iconArea;
    QRect textArea;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor colour = image.pixelColor(x, y);
            QVERIFY2(colour != QColor(Qt::green), "a button face was drawn");
            if (colour == QColor(Qt::red))
                iconArea |= QRect(x, y, 1, 1);
            else if (colour != QColor(Qt::white))
                textArea |= QRect(x, y, 1, 1);
        }
    }
    const int textWidth = button.fontMetrics().horizontalAdvance(button.text());
    QCOMPARE(iconArea, QRect(200 - textWidth - 21, 4, 12, 26 - 4 - 5));
    QVERIFY(textArea.isValid());
    QVERIFY(textArea.left() >= iconArea.right());
    QVERIFY(textArea.right() <= 200 - 5);
}

// A new login (a relocation signs in again too) brings a new queue: the button relays its
// reports without being rebuilt.
void TestChatUploadIndicators::uploadButtonFollowsEveryLogin()
{
    SessionObjectFactories::setTransferTaskQueueFactory(
        [](const QString &) { return std::make_shared<FileTransferTaskQueue>(false); });
    SessionFixture fixture;
    QVERIFY(fixture.startServer());
    QVERIFY(fixture.signIn(QString::fromLatin1(DemoAccounts::DemoUser), QString::fromLatin1(DemoAccounts::Password)));
    IMUpLoadButton button;
    QSignalSpy relayed(&button, &IMUpLoadButton::uploadFileFromChat);
    emit fixture.session()->transferTaskQueue()->stateChanged(taskOf(upload(kSession)));
    QCOMPARE(relayed.count(), 1);

    QVERIFY(fixture.signIn(QString::fromLatin1(DemoAccounts::DemoUser), QString::fromLatin1(DemoAccounts::Password)));
    emit fixture.session()->transferTaskQueue()->stateChanged(taskOf(upload(kSession)));
    QCOMPARE(relayed.count(), 2);
    SessionObjectFactories::setTransferTaskQueueFactory(nullptr);
}

QTEST_MAIN(TestChatUploadIndicators)
#include "tst_chatuploadindicators.moc"
