// Small-file uploads through a devserver started for the run, by protocol reference clients
// (bench/support): FILES new files of KIB each (2,000 of 4 KiB by default) into a folder of
// their own, first by one client, then by three at once. The devserver is not to be the
// limit of a client: the goal is at least 200 files/s with three clients. Afterwards, not
// timed as the goal, the three clients fetch the files back and compare them.
//   vek_bench_devserver [FILES [KIB]]

#include "CryptoInitializer.h"
#include "DemoAccounts.h"
#include "DevServerProcess.h"
#include "ProtocolReference.h"
#include "ServerFolderModifier.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>
#include <unistd.h>

namespace {

const double kGoalFilesPerSecond = 200.0;
const int kParallelClients = 3;

struct Choice
{
    int files = 2000;
    qint64 kibibytes = 4;
    bool valid = true;
};

Choice choose(const QStringList &arguments)
{
    Choice choice;
    bool ok = true;
    if (!arguments.isEmpty())
        choice.files = arguments.at(0).toInt(&ok);
    choice.valid = ok && choice.files > 0 && arguments.size() <= 2;
    if (arguments.size() == 2) {
        choice.kibibytes = arguments.at(1).toLongLong(&ok);
        choice.valid = choice.valid && ok && choice.kibibytes > 0;
    }
    return choice;
}

double perSecond(double amount, qint64 ms)
{
    return ms > 0 ? amount / (double(ms) / 1000.0) : 0.0;
}

// files new files of distinct contents under dir, to go into a new server folder of that name.
QList<ProtocolReference::Upload> prepareUploads(ServerFolderModifier &disk, const QString &dir, int files, qint64 bytes,
                                                quint32 seed)
{
    const QString name = QFileInfo(dir).fileName();
    const QString folderId = disk.createFolder(name) ? disk.remoteId(name) : QString();
    QList<ProtocolReference::Upload> uploads;
    if (folderId.isEmpty() || !QDir().mkpath(dir))
        return uploads;
    QRandomGenerator random(seed);
    for (int i = 0; i < files; ++i) {
        QByteArray content(int(bytes), Qt::Uninitialized);
        random.fillRange(reinterpret_cast<quint32 *>(content.data()), int(bytes / 4));
        ProtocolReference::Upload upload;
        upload.localPath = dir + QStringLiteral("/f%1.bin").arg(i, 5, 10, QLatin1Char('0'));
        upload.folderId = folderId;
        QFile file(upload.localPath);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            return {};
        uploads.append(upload);
    }
    return uploads;
}

bool report(const char *what, const ProtocolReference::Outcome &outcome)
{
    if (!outcome.ok)
        std::fprintf(stderr, "%s failed: %s\n", what, qPrintable(outcome.error));
    return outcome.ok;
}

bool sameContents(const QString &path, const QString &otherPath)
{
    QFile one(path);
    QFile other(otherPath);
    return one.open(QIODevice::ReadOnly) && other.open(QIODevice::ReadOnly) && one.readAll() == other.readAll();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const Choice choice = choose(app.arguments().mid(1));
    if (!choice.valid) {
        std::fprintf(stderr, "usage: vek_bench_devserver [FILES [KIB]]\n");
        return 2;
    }
    CryptoInitializer crypto;
    QTemporaryDir work;
    DevServerProcess server;
    QString error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "devserver: %s\n", qPrintable(error));
        return 1;
    }
    ProtocolAccount account;
    account.baseUrl = server.baseUrl();
    account.user = QString::fromLatin1(DemoAccounts::DemoUser);
    account.password = QString::fromLatin1(DemoAccounts::Password);
    account.company = QString::fromLatin1(DemoAccounts::MainCompanyId);
    account.uid = QString::fromLatin1(DemoAccounts::DemoUserId);
    ServerFolderModifier disk(server, account.uid);
    const qint64 bytes = choice.kibibytes * 1024;
    std::printf("devserver: %d new files of %lld KiB up per run, through the protocol reference client\n",
                choice.files, choice.kibibytes);

    QList<ProtocolReference::Upload> single =
        prepareUploads(disk, work.filePath(QStringLiteral("one-client")), choice.files, bytes, 1);
    QList<ProtocolReference::Upload> parallel =
        prepareUploads(disk, work.filePath(QStringLiteral("three-clients")), choice.files, bytes, 3);
    if (single.size() != choice.files || parallel.size() != choice.files) {
        std::fprintf(stderr, "the files or their server folders could not be made\n");
        return 1;
    }
    ::sync(); // the writing of the files is not the uploads' to pay
    const ProtocolReference::Outcome one = ProtocolReference::uploadAll(account, single, 1);
    ::sync();
    const ProtocolReference::Outcome three = ProtocolReference::uploadAll(account, parallel, kParallelClients);
    if (!report("one client", one) || !report("three clients", three))
        return 1;

    // Not the goal's: the files come back as they went.
    QList<ProtocolReference::Download> downloads;
    const QString backDir = work.filePath(QStringLiteral("back"));
    QDir().mkpath(backDir);
    for (int i = 0; i < parallel.size(); ++i)
        downloads.append({parallel.at(i).stored, backDir + QStringLiteral("/%1").arg(i)});
    ::sync();
    const ProtocolReference::Outcome back = ProtocolReference::downloadAll(account, downloads, kParallelClients);
    if (!report("download", back))
        return 1;
    int wrong = 0;
    for (int i = 0; i < parallel.size(); ++i)
        wrong += sameContents(parallel.at(i).localPath, downloads.at(i).localPath) ? 0 : 1;
    if (wrong > 0) {
        std::fprintf(stderr, "%d of %d files came back different\n", wrong, int(parallel.size()));
        return 1;
    }

    const double oneRate = perSecond(choice.files, one.ms);
    const double threeRate = perSecond(choice.files, three.ms);
    std::printf("up, one client      %8.1f files/s   %5.2f ms per file   %.1f requests per file\n", oneRate,
                double(one.ms) / choice.files, double(one.requests) / choice.files);
    std::printf("up, three clients   %8.1f files/s   goal >= %.0f files/s: %s   ratio to one client %.2f\n",
                threeRate, kGoalFilesPerSecond, threeRate >= kGoalFilesPerSecond ? "met" : "NOT MET",
                oneRate > 0 ? threeRate / oneRate : 0.0);
    std::printf("down, three clients %8.1f files/s   (the uploaded files, compared after)\n",
                perSecond(choice.files, back.ms));
    server.stop();
    return 0;
}
