#include "BenchSupport.h"

#include "DemoAccounts.h"
#include "DevServerProcess.h"

#include <QProcess>
#include <QUrl>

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
    return usage.ru_maxrss;
}

void settleDisk()
{
    ::sync();
}

double perSecond(double amount, qint64 ms)
{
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
    return curl.waitForFinished(-1) && curl.exitStatus() == QProcess::NormalExit && curl.exitCode() == 0;
}

QString signedHeaders(const QString &url)
{
    const QString date = DevServerProcess::dateText();
    const QString path = QUrl(url).path();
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

} // namespace BenchSupport
