#include "DemoAccounts.h"
#include "DevServerConfig.h"
#include "DevServerProcess.h"
#include "DevServerStore.h"
#include "ServerFolderModifier.h"

#include <QCryptographicHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QUrl>
#include <QtTest>

// Uploads through the block endpoints as the devserver keeps them: what a completed upload
// leaves survives a kill of the server, and requests served side by side store each
// upload once.
class TestDevServerUploads : public QObject
{
    Q_OBJECT
private slots:
    void completedUploadSurvivesKill();
    void simultaneousCompletionsStoreOneVersion();

private:
    struct Upload
    {
        QString rid;
        int version = 0;
        QString md5;
        QByteArray content;
    };
    // Question and blocks of a new file in folderId; the completing question is left to the
    // caller. False when the server refused a step.
    static bool sendBlocks(DevServerProcess &server, const QString &folderId, const QString &name, Upload &upload);
    static QString completingQuestion(const QString &folderId, const QString &name, const Upload &upload);
    static bool upload(DevServerProcess &server, const QString &folderId, const QString &name, Upload &upload);
    // The current version's bytes as the server sends them, block by block.
    static QByteArray download(DevServerProcess &server, const QString &rid);
    static QNetworkRequest signedRequest(DevServerProcess &server, const QString &pathAndQuery);
    static QString newFolder(DevServerProcess &server, const QString &name);
};

namespace {

using namespace DemoAccounts;

const qint64 kBlockSize = DevServerConfig::BlockSize;

QString key(const char *name)
{
    return QString::fromLatin1(name);
}

QByteArray randomBytes(qint64 size, quint32 seed)
{
    QByteArray bytes(int(size), Qt::Uninitialized);
    QRandomGenerator random(seed);
    for (char &byte : bytes)
        byte = char(random.generate());
    return bytes;
}

QString md5Of(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

QString question(const QString &rid, const QString &folderId, const QString &name, qint64 size, const QString &md5,
                 int version)
{
    return QStringLiteral("/pda/%1/fcommon/%2/get_super_file_blocks?file_name=%3&file_size=%4&upload_type=1&type=1"
                          "&folder_id=%5&file_md5=%6&file_version=%7")
        .arg(QString::fromLatin1(DemoUserId), rid, QString::fromLatin1(QUrl::toPercentEncoding(name)))
        .arg(size)
        .arg(folderId, md5)
        .arg(version);
}

} // namespace

QNetworkRequest TestDevServerUploads::signedRequest(DevServerProcess &server, const QString &pathAndQuery)
{
    return server.signedRequest(pathAndQuery, QString::fromLatin1(DemoUser), QString::fromLatin1(Password),
                                QString::fromLatin1(MainCompanyId));
}

QString TestDevServerUploads::newFolder(DevServerProcess &server, const QString &name)
{
    ServerFolderModifier disk(server, QString::fromLatin1(DemoUserId));
    return disk.createFolder(name) ? disk.remoteId(name) : QString();
}

bool TestDevServerUploads::sendBlocks(DevServerProcess &server, const QString &folderId, const QString &name,
                                      Upload &upload)
{
    const qint64 size = upload.content.size();
    upload.md5 = md5Of(upload.content);
    const QVariantMap asked =
        server.send(signedRequest(server, question(QStringLiteral("-1"), folderId, name, size, upload.md5, 1))).json();
    if (asked.value(key("result")).toInt() != 200 || asked.value(key("is_uploaded")).toBool())
        return false;
    upload.rid = asked.value(key("file_id")).toString();
    upload.version = asked.value(key("version")).toInt();
    const QString postPath = QUrl(asked.value(key("post_url")).toString()).path();
    for (const QVariant &value : asked.value(key("blocks")).toList()) {
        const QVariantMap block = value.toMap();
        const qint64 from = block.value(key("start")).toLongLong();
        const qint64 to = block.value(key("end")).toLongLong();
        QNetworkRequest post = signedRequest(server, postPath + block.value(key("n")).toString());
        post.setRawHeader("Content-Ranges", QStringLiteral("bytes %1-%2/%3").arg(from).arg(to).arg(size).toLatin1());
        const QVariantMap answer = server.send(post, "POST", upload.content.mid(int(from), int(to - from))).json();
        if (!answer.value(key("is_full")).toBool())
            return false;
    }
    return true;
}

QString TestDevServerUploads::completingQuestion(const QString &folderId, const QString &name, const Upload &upload)
{
    return question(upload.rid, folderId, name, upload.content.size(), upload.md5, upload.version);
}

bool TestDevServerUploads::upload(DevServerProcess &server, const QString &folderId, const QString &name,
                                  Upload &upload)
{
    if (!sendBlocks(server, folderId, name, upload))
        return false;
    const QVariantMap done = server.send(signedRequest(server, completingQuestion(folderId, name, upload))).json();
    return done.value(key("is_uploaded")).toBool() && done.value(key("file_version")).toInt() == upload.version;
}

QByteArray TestDevServerUploads::download(DevServerProcess &server, const QString &rid)
{
    const QVariantMap info = server
                                 .send(signedRequest(server, QStringLiteral("/pda/%1/fcommon/%2/get_download_info?type=1"
                                                                            "&is_finished=0&file_version=0")
                                                                 .arg(QString::fromLatin1(DemoUserId), rid)))
                                 .json();
    const qint64 size = info.value(key("file_size")).toLongLong();
    const QUrl url(info.value(key("download_url")).toString());
    QByteArray content;
    for (qint64 from = 0, n = 0; from < size; from += kBlockSize, ++n) {
        QNetworkRequest get = signedRequest(server, url.path() + QLatin1Char('?') + url.query()
                                                        + QStringLiteral("&block_num=%1").arg(n));
        get.setRawHeader("Range", QStringLiteral("bytes=%1-%2").arg(from).arg(qMin(size, from + kBlockSize) - 1).toLatin1());
        content += server.send(get).body;
    }
    return content;
}

// Promise: what the server confirmed stays — a completed upload survives a kill of the
// server. Commits go to the write-ahead log without waiting for the disk; a killed process
// leaves what it wrote with the kernel, and the next start reads it back from the log.
void TestDevServerUploads::completedUploadSurvivesKill()
{
    DevServerProcess server;
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));
    const QString folderId = newFolder(server, QStringLiteral("kept"));
    QVERIFY(!folderId.isEmpty());
    // Enough small files that the log is copied back into the database on the way (a
    // checkpoint every thousand pages), and one file of two blocks last.
    QList<Upload> small;
    for (int i = 0; i < 150; ++i) {
        Upload file;
        file.content = randomBytes(4096, quint32(i));
        QVERIFY2(upload(server, folderId, QStringLiteral("s%1.bin").arg(i), file), qPrintable(QString::number(i)));
        small.append(file);
    }
    Upload large;
    large.content = randomBytes(kBlockSize + 1000, 7);
    QVERIFY(upload(server, folderId, QStringLiteral("large.bin"), large));
    // The last commits are in the log, not yet in the database file: the restart must find them there.
    QVERIFY(QFileInfo(QDir(server.dataDir()).filePath(QStringLiteral("devserver.db-wal"))).size() > 0);

    server.kill();
    QVERIFY(!server.isRunning());
    QVERIFY2(server.start(&error), qPrintable(error));

    QCOMPARE(download(server, large.rid), large.content);
    for (int i = 0; i < small.size(); ++i)
        QVERIFY2(download(server, small.at(i).rid) == small.at(i).content, qPrintable(QString::number(i)));
    // The server goes on from there: the next upload gets a new id.
    Upload next;
    next.content = randomBytes(100, 99);
    QVERIFY(upload(server, folderId, QStringLiteral("after.bin"), next));
    QVERIFY(next.rid != large.rid);
}

// The completing question hashes the upload with the server's dispatch lock released; the
// same question twice at once (a client that repeats a request it gave up on) still stores
// one version. One answer says it is stored; the other either says so too or, coming
// after, refuses the version as taken with the very version and size of this upload, which
// the client takes as its own completion.
void TestDevServerUploads::simultaneousCompletionsStoreOneVersion()
{
    DevServerProcess server;
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));
    const QString folderId = newFolder(server, QStringLiteral("twice"));
    Upload file;
    // Large enough that hashing it takes a while, so the two questions overlap.
    file.content = randomBytes(6 * kBlockSize + 5, 11);
    const QString name = QStringLiteral("twice.bin");
    QVERIFY(sendBlocks(server, folderId, name, file));

    QNetworkAccessManager *network = server.networkAccessManager();
    const QNetworkRequest request = signedRequest(server, completingQuestion(folderId, name, file));
    std::unique_ptr<QNetworkReply> first(network->get(request));
    std::unique_ptr<QNetworkReply> second(network->get(request));
    QTRY_VERIFY_WITH_TIMEOUT(first->isFinished() && second->isFinished(), 30000);
    int stored = 0;
    for (QNetworkReply *reply : {first.get(), second.get()}) {
        DevHttpReply answer;
        answer.body = reply->readAll();
        const QVariantMap json = answer.json();
        if (json.value(key("result")).toInt() == 200) {
            QVERIFY2(json.value(key("is_uploaded")).toBool(), answer.body.constData());
            QCOMPARE(json.value(key("file_version")).toInt(), 1);
            ++stored;
        } else {
            QCOMPARE(json.value(key("result")).toInt(), 501);
            QCOMPARE(json.value(key("version")).toInt(), 1);
            QCOMPARE(json.value(key("size")).toLongLong(), qint64(file.content.size()));
        }
    }
    QVERIFY(stored >= 1);
    QCOMPARE(download(server, file.rid), file.content);
    DevServerStore store;
    QVERIFY(store.open(QDir(server.dataDir()).filePath(QStringLiteral("devserver.db"))));
    QCOMPARE(store.fileVersions(file.rid.toLongLong()).size(), 1);
    QVERIFY(!store.findUpload(QByteArray(DemoUserId).toLongLong(), file.rid.toLongLong(), file.md5,
                              file.content.size())
                 .isValid());
}

QTEST_GUILESS_MAIN(TestDevServerUploads)
#include "tst_devserveruploads.moc"
