// Uploads and downloads one file through the devserver on loopback with the transfer
// engine (task transfers, the block size and concurrency of the client), then moves the
// same amount of data through the same block endpoints with curl (two requests at a
// time, each block read from or written to a file of its own). Prints MB/s of both, the
// ratio, and the client's peak RSS.

#include "AppSettings.h"
#include "CryptoInitializer.h"
#include "DemoAccounts.h"
#include "DevServerProcess.h"
#include "FileTransferTaskDown.h"
#include "FileTransferTaskUp.h"
#include "HTTPRequestQueue.h"
#include "NetTestEnvironment.h"
#include "TransferTestKit.h"
#include "UserDatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QUrl>

#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

namespace {

const qint64 kBlock = 2097152;
const QString kUser = QString::fromLatin1(DemoAccounts::DemoUser);
const QString kPassword = QString::fromLatin1(DemoAccounts::Password);
const QString kCompany = QString::fromLatin1(DemoAccounts::MainCompanyId);

long peakRssKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Each timed phase starts without dirty pages of the phases before it, so none pays for
// another's write-back.
void settleDisk()
{
    ::sync();
}

double megabytesPerSecond(qint64 bytes, qint64 ms)
{
    return ms > 0 ? double(bytes) / 1e6 / (double(ms) / 1000.0) : 0.0;
}

bool runTransfer(const FileTransferSP &transfer)
{
    TransferOutcome outcome(transfer);
    transfer->execute();
    return outcome.wait(30 * 60 * 1000) && outcome.done == 1;
}

// Runs curl over a config of one entry per request, two at a time.
bool runCurl(const QString &configPath)
{
    QProcess curl;
    curl.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    curl.setStandardOutputFile(QProcess::nullDevice());
    curl.start(QStringLiteral("curl"), {QStringLiteral("--parallel"), QStringLiteral("--parallel-max"),
                                       QStringLiteral("2"), QStringLiteral("-sS"), QStringLiteral("--fail"),
                                       QStringLiteral("-K"), configPath});
    return curl.waitForFinished(-1) && curl.exitStatus() == QProcess::NormalExit && curl.exitCode() == 0;
}

QString signedHeaders(const QString &url)
{
    const QString date = DevServerProcess::dateText();
    const QString path = QUrl(url).path();
    const QByteArray auth = DevServerProcess::authValue(path, kUser, kPassword, kCompany, date);
    return QStringLiteral("header = \"Date: %1\"\nheader = \"Auth: %2\"\n").arg(date, QString::fromLatin1(auth));
}

struct CurlUpload
{
    QString configPath;
    QString rid;
    int version = 0;
};

// Asks for the blocks of a new file the way the client does, cuts the file into blocks
// (not timed) and writes the curl config that posts them.
bool prepareCurlUpload(DevServerProcess &server, const QString &source, const QString &md5, qint64 size,
                       const QString &folder, CurlUpload *upload)
{
    const QString question = QStringLiteral("/pda/%1/fcommon/-1/get_super_file_blocks?file_name=curl.bin&file_size=%2"
                                            "&upload_type=2&type=1&folder_id=&file_md5=%3&file_version=1")
                                 .arg(QString::fromLatin1(DemoAccounts::DemoUserId))
                                 .arg(size)
                                 .arg(md5);
    const QVariantMap answer = server.signedJson("GET", question, {}, kUser, kPassword, kCompany);
    const QString postUrl = answer.value(QStringLiteral("post_url")).toString();
    upload->rid = answer.value(QStringLiteral("file_id")).toString();
    if (postUrl.isEmpty())
        return false;
    QFile in(source);
    QFile config(folder + QStringLiteral("/upload.curl"));
    if (!in.open(QIODevice::ReadOnly) || !config.open(QIODevice::WriteOnly))
        return false;
    QTextStream out(&config);
    for (const QVariant &value : answer.value(QStringLiteral("blocks")).toList()) {
        const QVariantMap block = value.toMap();
        const qint64 start = block.value(QStringLiteral("start")).toLongLong();
        const qint64 end = block.value(QStringLiteral("end")).toLongLong();
        const QString blockPath = folder + QStringLiteral("/up-%1").arg(block.value(QStringLiteral("n")).toInt());
        QFile piece(blockPath);
        in.seek(start);
        if (!piece.open(QIODevice::WriteOnly) || piece.write(in.read(end - start)) != end - start)
            return false;
        const QString url = postUrl + block.value(QStringLiteral("n")).toString();
        out << "next\n" << "url = \"" << url << "\"\n" << signedHeaders(url)
            << QStringLiteral("header = \"Content-Ranges: bytes %1-%2/%3\"\n").arg(start).arg(end).arg(size)
            << "header = \"Content-Type: application/octet-stream\"\n"
            << "header = \"Expect:\"\n"
            << "data-binary = \"@" << blockPath << "\"\n";
    }
    upload->configPath = config.fileName();
    return true;
}

bool prepareCurlDownload(DevServerProcess &server, const QString &rid, qint64 size, const QString &folder,
                         QString *configPath)
{
    const QString info = QStringLiteral("/pda/%1/fcommon/%2/get_download_info?type=1&is_finished=0&file_version=0")
                             .arg(QString::fromLatin1(DemoAccounts::DemoUserId), rid);
    const QString downloadUrl = server.signedJson("GET", info, {}, kUser, kPassword, kCompany)
                                    .value(QStringLiteral("download_url"))
                                    .toString();
    QFile config(folder + QStringLiteral("/download.curl"));
    if (downloadUrl.isEmpty() || !config.open(QIODevice::WriteOnly))
        return false;
    QTextStream out(&config);
    for (qint64 n = 0; n * kBlock < size; ++n) {
        const qint64 from = n * kBlock;
        const qint64 to = qMin(size, from + kBlock) - 1;
        const QString url = downloadUrl + QStringLiteral("&block_num=%1").arg(n);
        out << "next\n" << "url = \"" << url << "\"\n" << signedHeaders(url)
            << QStringLiteral("header = \"Range: bytes=%1-%2\"\n").arg(from).arg(to)
            << "output = \"" << folder << "/down-" << n << "\"\n";
    }
    *configPath = config.fileName();
    return true;
}

void printRow(const char *what, qint64 bytes, qint64 clientMs, qint64 curlMs)
{
    const double client = megabytesPerSecond(bytes, clientMs);
    const double reference = megabytesPerSecond(bytes, curlMs);
    std::printf("%-9s client %8.1f MB/s   curl %8.1f MB/s   ratio %.2f\n", what, client, reference,
                reference > 0 ? client / reference : 0.0);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const qint64 mebibytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 512;
    const qint64 size = mebibytes * 1024 * 1024;

    NetTestEnvironment environment;
    CryptoInitializer crypto;
    QTemporaryDir work;
    QTemporaryDir sync;
    DevServerProcess server;
    QString error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "devserver: %s\n", qPrintable(error));
        return 1;
    }
    gAppSetServerHost(server.host());
    User &user = environment.user();
    user.setUserName(kUser);
    user.setPassword(kPassword);
    user.setUid(QString::fromLatin1(DemoAccounts::DemoUserId));
    user.setCid(kCompany);
    user.setSyncDirPath(sync.path());
    QDir().mkpath(sync.filePath(QStringLiteral(".vek/cache")));

    // Two contents of the same size: the server completes a content it holds at once.
    const QString curlSource = work.filePath(QStringLiteral("curl.bin"));
    const QString clientSource = work.filePath(QStringLiteral("client.bin"));
    const QString curlMd5 = TransferFiles::write(curlSource, size, 1);
    TransferFiles::write(clientSource, size, 2);
    std::printf("file: %lld MiB, block %lld bytes, Transfer/Max %d\n", mebibytes, kBlock, gAppMaxTransferCount());

    // curl up.
    CurlUpload curlUpload;
    QDir().mkpath(work.filePath(QStringLiteral("curl")));
    if (!prepareCurlUpload(server, curlSource, curlMd5, size, work.filePath(QStringLiteral("curl")), &curlUpload)) {
        std::fprintf(stderr, "curl upload could not be prepared\n");
        return 1;
    }
    settleDisk();
    QElapsedTimer clock;
    clock.start();
    const bool curlUp = runCurl(curlUpload.configPath);
    const qint64 curlUpMs = clock.elapsed();

    // The client up.
    UserDatabase database;
    FileTransferTask upTask;
    upTask.path = clientSource;
    upTask.target = FileTransfer::OwnDisk;
    database.insertTransferTask(upTask);
    auto *up = new FileTransferTaskUp;
    up->_taskId = upTask.id;
    up->_record = &upTask;
    up->_localPath = clientSource;
    up->_type = FileTransfer::OwnDisk;
    up->_version = 1;
    up->_uploadType = 2;
    const FileTransferSP upload(up);
    settleDisk();
    clock.restart();
    const bool clientUp = runTransfer(upload);
    const qint64 clientUpMs = clock.elapsed();

    // curl down (the client's file), then the client down.
    QString downloadConfig;
    if (!clientUp || !prepareCurlDownload(server, up->_rid, size, work.filePath(QStringLiteral("curl")), &downloadConfig)) {
        std::fprintf(stderr, "the client's upload failed; nothing to download\n");
        return 1;
    }
    settleDisk();
    clock.restart();
    const bool curlDown = runCurl(downloadConfig);
    const qint64 curlDownMs = clock.elapsed();

    FileTransferTask downTask;
    downTask.type = FileTransferTask::Download;
    downTask.rid = up->_rid;
    downTask.path = work.filePath(QStringLiteral("arrived.bin"));
    database.insertTransferTask(downTask);
    auto *down = new FileTransferTaskDown(true);
    down->_taskId = downTask.id;
    down->_record = &downTask;
    down->_rid = up->_rid;
    down->_type = FileTransfer::OwnDisk;
    down->_version = up->_version;
    down->_fileSize = size;
    down->_localPath = sync.filePath(QStringLiteral(".vek/cache/") + downTask.id);
    const FileTransferSP download(down);
    settleDisk();
    clock.restart();
    const bool clientDown = runTransfer(download);
    const qint64 clientDownMs = clock.elapsed();

    if (!curlUp || !curlDown || !clientDown) {
        std::fprintf(stderr, "a transfer failed: curl up %d, curl down %d, client down %d\n", curlUp, curlDown,
                     clientDown);
        return 1;
    }
    printRow("upload", size, clientUpMs, curlUpMs);
    printRow("download", size, clientDownMs, curlDownMs);
    std::printf("client peak RSS: %.1f MiB\n", double(peakRssKiB()) / 1024.0);
    server.stop();
    return 0;
}
