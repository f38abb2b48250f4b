// vek-devserver: the stand-in server of the vek client. See DevServerConfig.h for the
// command line and AdminEndpoints.h for the test interface.

#include "DevHttpServer.h"
#include "DevServer.h"
#include "DevServerConfig.h"

#include "AppLogger.h"
#include "CryptoInitializer.h"
#include "DesCipher.h"

#include <QCoreApplication>
#include <QDebug>

#include <csignal>
#include <cstdio>
#include <pthread.h>

namespace {

// Blocked before any thread starts, so every thread inherits the mask and only sigwait()
// in main() sees the signals: shutdown then runs as ordinary code, not in a handler.
sigset_t shutdownSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}

} // namespace

int main(int argc, char *argv[])
{
    const sigset_t stopSignals = shutdownSignals();
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vek-devserver"));
    AppLogger::sharedInstance()->install();

    DevServerConfig config;
    QString message;
    if (!DevServerConfig::fromArguments(QCoreApplication::arguments(), &config, &message)) {
        std::fprintf(stderr, "%s\n", qPrintable(message));
        return 2;
    }

    CryptoInitializer crypto;
    if (!DesCipher::isSupported() || !DesCipher::selfTest()) {
        qCritical() << "DES (QCA des-ecb-pkcs7) is not available; install libqca-qt5-2-plugins";
        return 1;
    }

    DevServer server(config);
    if (!server.open(&message)) {
        qCritical().noquote() << message;
        return 1;
    }
    DevHttpServer listener(server, config.host, config.port);
    if (!listener.bind(&message)) {
        qCritical().noquote() << message;
        return 1;
    }
    server.setControl(&listener);
    listener.start();
    qDebug().noquote() << QStringLiteral("vek-devserver listening on http://%1:%2, data in %3%4")
                              .arg(config.host)
                              .arg(config.port)
                              .arg(config.dataDir,
                                   config.mqttUrl.isEmpty() ? QString() : QStringLiteral(", push via ") + config.mqttUrl);

    int received = 0;
    sigwait(&stopSignals, &received);
    qDebug() << "signal" << received << "received, shutting down";
    server.interruptDelays();
    listener.shutdown();
    server.setControl(nullptr);
    return 0;
}
