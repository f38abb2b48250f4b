// Logs a few lines through the client's logging, switched on and configured from a properties
// file, as a process of its own: a test points the file appender at a device that refuses
// writes and sees whether the process lives on.
//
//   log_driver PROPERTIES_FILE
// Exit code 0: every line was handed to the logging and the process went on; 1: usage or a
// properties file that cannot be read.

#include "AppLogger.h"

#include <QCoreApplication>
#include <QDebug>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    AppLogger *logger = AppLogger::sharedInstance();
    if (args.size() != 2 || !logger->configure(args.at(1)))
        return 1;
    logger->install();
    logger->setHandleQtMessages(true);
    qDebug() << "first line";
    qInfo() << "second line";
    qWarning() << "third line";
    qCritical() << "fourth line";
    logger->setHandleQtMessages(false);
    std::printf("went on after logging\n");
    return 0;
}
