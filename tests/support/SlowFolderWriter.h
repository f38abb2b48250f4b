#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>

// A program that fills a folder slowly under a temporary name and gives it its final name
// right after the last write, as an unpacker or a download manager does: on a thread of its
// own (so the test's event loop, and the engine on it, run meanwhile), it makes
// <parent>/<temporaryName>, writes each file there and waits the interval (after the last one
// too, as a shell loop of writes and sleeps does), the files dated now as a real write dates
// them, and then renames the folder.
//
//     SlowFolderWriter writer(syncDir, "乙.tmp", "乙", 20, 100);
//     writer.start();
//     QTRY_VERIFY(writer.isFinished());
//     QVERIFY(writer.succeeded());
class SlowFolderWriter : public QThread
{
    Q_OBJECT
public:
    SlowFolderWriter(const QString &parent, const QString &temporaryName, const QString &finalName, int files,
                     int intervalMs);
    ~SlowFolderWriter() override;

    // The names of the files in the order they are written ("文件01.txt", ...).
    QStringList fileNames() const;
    // What the file of that name holds.
    static QByteArray contentOf(const QString &fileName);
    // Whether every step succeeded; valid once the thread has finished.
    bool succeeded() const { return _succeeded.load(); }
    // The entries the test expects of the filled folder, in gTestTreeState's form
    // ("乙/", "乙/文件01.txt=<content>", ...).
    QStringList expectedEntries() const;

protected:
    void run() override;

private:
    bool writeFile(const QString &path, const QByteArray &content);

    const QString _parent;
    const QString _temporaryName;
    const QString _finalName;
    const int _files;
    const int _intervalMs;
    std::atomic<bool> _succeeded{false};
};
