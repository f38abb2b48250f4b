/*
 * Gives the transfer benchmarks a common account, curl runs as a reference, and rate and memory
 * figures. Signed headers, the download query and the protocol client's account take their
 * credentials from the same three functions, so both sides of a comparison act as one user. A curl
 * config entry pairs a URL with its signed header lines, and runCurl then fetches the whole
 * config.
 */
#include "BenchSupport.h"

#include "DemoAccounts.h"
#include "DevServerProcess.h"
#include "ProtocolClient.h"

#include <QProcess>
#include <QUrl>

#include <cstdio>

#include <sys/resource.h>
#include <unistd.h>

namespace BenchSupport {

QString user()
{
    return QString::fromLatin1(DemoAccounts::DemoUser);
}

QString password()
{
    return QString::fromLatin1(DemoAccounts::Password);
}

QString company()
{
    return QString::fromLatin1(DemoAccounts::MainCompanyId);
}

long peakRssKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // On Linux this is in KiB and covers the process's whole life, so it never falls between
    // phases.
    return usage.ru_maxrss;
}

void settleDisk()
{
    ::sync();
}

double perSecond(double amount, qint64 ms)
{
    // 100 units in 2000 ms give 50 per second; a phase too short to measure gives 0 instead of a
    // division by zero.
    return ms > 0 ? amount / (double(ms) / 1000.0) : 0.0;
}

bool runCurl(const QString &configPath, int parallel)
{
    QStringList arguments;
    if (parallel > 1)
        arguments << QStringLiteral("--parallel") << QStringLiteral("--parallel-max") << QString::number(parallel);
    arguments << QStringLiteral("-sS") << QStringLiteral("--fail") << QStringLiteral("-K") << configPath;
    QProcess curl;
    curl.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    curl.setStandardOutputFile(QProcess::nullDevice());
    curl.start(QStringLiteral("curl"), arguments);
    // A curl that cannot start also ends here as false, since the wait then fails.
    return curl.waitForFinished(-1) && curl.exitStatus() == QProcess::NormalExit && curl.exitCode() == 0;
}

QString signedHeaders(const QString &url)
{
    const QString date = DevServerProcess::dateText();
    const QString path = QUrl(url).path();
    // The signature covers the path without host or query, and the same date text that goes out in
    // the Date line.
    const QByteArray auth = DevServerProcess::authValue(path, user(), password(), company(), date);
    return QStringLiteral("header = \"Date: %1\"\nheader = \"Auth: %2\"\n").arg(date, QString::fromLatin1(auth));
}

QString downloadUrl(DevServerProcess &server, const QString &rid)
{
    const QString info = QStringLiteral("/pda/%1/fcommon/%2/get_download_info?type=1&is_finished=0&file_version=0")
                             .arg(QString::fromLatin1(DemoAccounts::DemoUserId), rid);
    return server.signedJson("GET", info, {}, user(), password(), company())
        .value(QStringLiteral("download_url"))
        .toString();
}

ProtocolAccount protocolAccount(DevServerProcess &server)
{
    ProtocolAccount account;
    account.baseUrl = server.baseUrl();
    account.user = user();
    account.password = password();
    account.company = company();
    account.uid = QString::fromLatin1(DemoAccounts::DemoUserId);
    return account;
}

void printRatio(const char *what, const char *unit, double client, const char *reference, double referenceRate,
                double goal)
{
    const double ratio = referenceRate > 0 ? client / referenceRate : 0.0;
    // A client at 80 against a reference at 100 prints ratio 0.80; a reference rate of 0 gives
    // ratio 0.
    std::printf("%-12s client %8.1f %s   %s %8.1f %s   ratio %.2f (goal >= %.2f%s)\n", what, client, unit, reference,
                referenceRate, unit, ratio, goal, ratio >= goal ? "" : ", missed");
    std::fflush(stdout);
}

} // namespace BenchSupport
