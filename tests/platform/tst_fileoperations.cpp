/*
 * Runs copies, moves, deletes and in-use checks on real files and judges them by the returned flag
 * and by what is on disk afterwards. Before each test init makes a fresh temporary folder, so the
 * tests share no files and can reuse names such as "src" and "copy". Two tests also put a named
 * pipe in the way, with a PipeWatch set up before the call and stopped after it.
 */
#include "FileSystemHelpers.h"
#include "PipeWatch.h"
#include "TestFiles.h"

#include <QtTest>

#include <sys/stat.h>

// Copy, move, delete and the in-use check (FileOperations), through the helpers the client calls.
class TestFileOperations : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void shellOperations();
    void copyRefusesItsOwnSubfolder();
    void copyRefusesSpecialFiles();
    void inUseKeepsPermissions();
    void inUseFollowsLinksAndNeverWaits();

private:
    QString write(const QString &relative, const QByteArray &content = "x");
    // Held by pointer so that init can put a new folder in its place; a QTemporaryDir deletes its
    // folder when it is replaced.
    std::unique_ptr<QTemporaryDir> _dir;
};

void TestFileOperations::init()
{
    _dir = std::make_unique<QTemporaryDir>();
    QVERIFY(_dir->isValid());
}

QString TestFileOperations::write(const QString &relative, const QByteArray &content)
{
    return gTestWriteFile(_dir->path(), relative, content);
}

// The steps build on each other: the copy must leave the source in place for the move, and the
// move supplies the folder that is deleted.
void TestFileOperations::shellOperations()
{
    write(QStringLiteral("src/a/one.txt"), "1");
    const QString source = _dir->filePath(QStringLiteral("src"));
    const QString copy = _dir->filePath(QStringLiteral("copy"));
    QVERIFY(gAppShellFileOperation(source, copy, QString(), FO_COPY));
    QCOMPARE(gAppFileChecksum(copy + QStringLiteral("/a/one.txt")), gAppFileChecksum(source + QStringLiteral("/a/one.txt")));
    QVERIFY(!gAppShellFileOperation(source, copy, QString(), FO_COPY)); // the target exists

    const QString moved = _dir->filePath(QStringLiteral("moved"));
    QVERIFY(gAppShellFileOperation(source, moved, QString(), FO_MOVE));
    QVERIFY(!QFileInfo::exists(source));
    QVERIFY(QFileInfo::exists(moved + QStringLiteral("/a/one.txt")));

    QVERIFY(gAppShellFileOperation(moved, QString(), QString(), FO_DELETE));
    QVERIFY(!QFileInfo::exists(moved));
    QVERIFY(!gAppShellFileOperation(QString(4200, QLatin1Char('a')), copy, QString(), FO_COPY));
    QVERIFY(!gAppShellFileOperation(copy, QString(), QString(), 99));
}

void TestFileOperations::copyRefusesItsOwnSubfolder()
{
    write(QStringLiteral("src/a/one.txt"), "1");
    const QString source = _dir->filePath(QStringLiteral("src"));
    // A copy into its own source could keep meeting the files it has just made, so the call must
    // fail before "inner" exists.
    QVERIFY(!gAppShellFileOperation(source, source + QStringLiteral("/inner"), QString(), FO_COPY));
    QVERIFY(!QFileInfo::exists(source + QStringLiteral("/inner")));
    QVERIFY(!gAppShellFileOperation(source, source + QStringLiteral("/a/deeper"), QString(), FO_MOVE));
    QVERIFY(QFileInfo::exists(source + QStringLiteral("/a/one.txt")));
    // A sibling whose name begins with the source's name is not inside it.
    QVERIFY(gAppShellFileOperation(source, source + QStringLiteral("2"), QString(), FO_COPY));
    QVERIFY(QFileInfo::exists(source + QStringLiteral("2/a/one.txt")));
}

void TestFileOperations::copyRefusesSpecialFiles()
{
    write(QStringLiteral("src/one.txt"), "1");
    const QString pipe = _dir->filePath(QStringLiteral("pipe"));
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    // The pipe lies outside src and only this link leads to it. Opening a pipe to read blocks
    // while it has no writer.
    QVERIFY(QFile::link(pipe, _dir->filePath(QStringLiteral("src/link"))));
    PipeWatch watch(pipe);
    QVERIFY(!gAppShellFileOperation(_dir->filePath(QStringLiteral("src")), _dir->filePath(QStringLiteral("copy")),
                                    QString(), FO_COPY));
    QVERIFY(!watch.stop());
    QVERIFY(QFileInfo::exists(pipe));
}

void TestFileOperations::inUseKeepsPermissions()
{
    const QString path = write(QStringLiteral("ro.txt"));
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup);
    // Read back rather than taken from the flags set above, since Qt also reports the current
    // user's rights, such as ReadUser.
    const QFileDevice::Permissions before = QFileInfo(path).permissions();
    QVERIFY(!gAppIsFileInUse(path));
    QCOMPARE(QFileInfo(path).permissions(), before);

    // A read-only handle in the test's own process already counts as use.
    QFile holder(path);
    QVERIFY(holder.open(QIODevice::ReadOnly));
    QVERIFY(gAppIsFileInUse(path));
    holder.close();
    QVERIFY(!gAppIsFileInUse(path));
    // A path that does not exist is reported as in use, not as free.
    QVERIFY(gAppIsFileInUse(_dir->filePath(QStringLiteral("missing"))));
}

void TestFileOperations::inUseFollowsLinksAndNeverWaits()
{
    const QString path = write(QStringLiteral("target.txt"));
    const QString link = _dir->filePath(QStringLiteral("link.txt"));
    QVERIFY(QFile::link(path, link));
    QVERIFY(!gAppIsFileInUse(link));
    QFile holder(path);
    QVERIFY(holder.open(QIODevice::ReadOnly));
    QVERIFY(gAppIsFileInUse(link));
    holder.close();

    const QString pipe = _dir->filePath(QStringLiteral("pipe"));
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    PipeWatch watch(pipe);
    // The answer is left open for a pipe; only the watch's result is checked.
    gAppIsFileInUse(pipe);
    QVERIFY(!watch.stop());
}

QTEST_GUILESS_MAIN(TestFileOperations)
#include "tst_fileoperations.moc"
