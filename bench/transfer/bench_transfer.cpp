// Transfer throughput of the client next to curl against a devserver on loopback, started
// for the run, and the cost of a received block as a download grows:
//   vek_bench_transfer                   all cases: a 512 MiB file, a folder of 2,000 files,
//                                        blocks of 1, 10 and 50 GiB downloads
//   vek_bench_transfer file [MiB]        one file of that size up and down
//   vek_bench_transfer folder [FILES]    that many files of 4 KiB to 1 MiB up and down
//   vek_bench_transfer blocks [GiB ...]  ms per block at the start and at the end of
//                                        downloads of those sizes (no disk, no devserver)
// A bare number is taken as "file MiB".

#include "AppSettings.h"
#include "BenchCases.h"
#include "BenchSupport.h"
#include "CryptoInitializer.h"
#include "DemoAccounts.h"
#include "DevServerProcess.h"
#include "FakeSessionServices.h"
#include "MetaTypes.h"
#include "NetTestEnvironment.h"
#include "ProcessMemory.h"
#include "QuietMessages.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdio>

namespace {

struct Choice
{
    bool file = true;
    bool folder = true;
    bool blocks = true;
    qint64 mebibytes = 512;
    int files = 2000;
    QList<qint64> gibibytes{1, 10, 50};
    bool valid = true;
};

Choice choose(const QStringList &arguments)
{
    Choice choice;
    if (arguments.isEmpty())
        return choice;
    bool isNumber = false;
    arguments.first().toLongLong(&isNumber);
    const QString which = isNumber ? QStringLiteral("file") : arguments.first();
    const QString amount = isNumber ? arguments.first() : arguments.value(1);
    choice.file = which == QLatin1String("file");
    choice.folder = which == QLatin1String("folder");
    choice.blocks = which == QLatin1String("blocks");
    if (choice.blocks) {
        if (arguments.size() > 1)
            choice.gibibytes.clear();
        for (const QString &argument : arguments.mid(1)) {
            const qint64 value = argument.toLongLong(&isNumber);
            choice.valid = choice.valid && isNumber && value > 0 && value <= 4096;
            choice.gibibytes.append(value);
        }
        return choice;
    }
    choice.valid = (choice.file || choice.folder) && arguments.size() <= (isNumber ? 1 : 2);
    if (!amount.isEmpty()) {
        const qint64 value = amount.toLongLong(&isNumber);
        choice.valid = choice.valid && isNumber && value > 0;
        if (choice.file)
            choice.mebibytes = value;
        else
            choice.files = int(qMin<qint64>(value, 1000000));
    }
    return choice;
}

} // namespace

int main(int argc, char *argv[])
{
    // The client in this process is set up as the application sets itself up.
    ProcessMemory::keepLargeBuffersApart();
    QCoreApplication app(argc, argv);
    installQuietMessages();
    const Choice choice = choose(app.arguments().mid(1));
    if (!choice.valid) {
        std::fprintf(stderr, "usage: vek_bench_transfer [file [MiB] | folder [FILES] | blocks [GiB ...]]\n");
        return 2;
    }

    NetTestEnvironment environment;
    CryptoInitializer crypto;
    gAppRegisterMetaTypes();
    FakeSessionServices session;
    QTemporaryDir work;
    QTemporaryDir sync;
    DevServerProcess server;
    // The server stands in for another machine: what it stores must not share this machine's disk
    // with the client, or whichever side uploads second waits for the first one's writes.
    server.keepDataInMemory();
    QString error;
    if ((choice.file || choice.folder) && !server.start(&error)) {
        std::fprintf(stderr, "devserver: %s\n", qPrintable(error));
        return 1;
    }
    gAppSetServerHost(server.host());
    User &user = environment.user();
    user.setUserName(BenchSupport::user());
    user.setPassword(BenchSupport::password());
    user.setUid(QString::fromLatin1(DemoAccounts::DemoUserId));
    user.setCid(BenchSupport::company());
    user.setSyncDirPath(sync.path());
    session.setSyncDirPath(sync.path());
    QDir().mkpath(sync.filePath(QStringLiteral(".vek/cache")));

    bool ok = true;
    if (choice.file)
        ok = runFileCase(server, work.path(), sync.path(), choice.mebibytes) && ok;
    if (choice.folder)
        ok = runFolderCase(server, session, work.path(), choice.files) && ok;
    if (choice.blocks)
        ok = runBlockCostCase(sync.path(), choice.gibibytes) && ok;
    std::printf("client peak RSS: %.1f MiB\n", double(BenchSupport::peakRssKiB()) / 1024.0);
    server.stop();
    return ok ? 0 : 1;
}
