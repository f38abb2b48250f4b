#pragma once

#include <QString>
#include <QtGlobal>

class DevServerProcess;
struct ProtocolAccount;

// What the transfer benchmarks share: the demo account they sign in as, the reference
// runs of curl and the figures they print.
namespace BenchSupport {

QString user();
QString password();
QString company();

long peakRssKiB();
// Each timed phase starts without dirty pages of the phases before it, so none pays for
// another's write-back.
void settleDisk();
double perSecond(double amount, qint64 ms);
// Runs curl over a config of one entry per request, parallel at a time (1: one by one).
bool runCurl(const QString &configPath, int parallel);
// The "Date" and "Auth" lines of a curl config entry for url, signed as the client signs.
QString signedHeaders(const QString &url);
// The download URL of the current version of a file of the demo user.
QString downloadUrl(DevServerProcess &server, const QString &rid);
// The demo user on the server, as the protocol reference client signs in.
ProtocolAccount protocolAccount(DevServerProcess &server);
// "client X unit/s   <reference> Y unit/s   ratio R (goal >= G)", one line.
void printRatio(const char *what, const char *unit, double client, const char *reference, double referenceRate,
                double goal);

} // namespace BenchSupport
