// Logs a few lines through the client's logging, switched on and configured from a properties
// file, as a process of its own: a test points the file appender at a device that refuses
// writes and sees whether the process lives on.
//
//   log_driver PROPERTIES_FILE [FOLDER]
// With FOLDER, the folder is removed after the first line (as a sync folder that goes while
// its hidden folder holds the log), and many more lines follow, enough for roll-overs.
// Exit code 0: every line was handed to the logging and the process went on; 1: usage or a
// properties file that cannot be read.

#include "AppLogger.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    AppLogger *logger = AppLogger::sharedInstance();
    if (args.size() < 2 || args.size() > 3 || !logger->configure(args.at(1)))
        return 1;
    logger->install();
    logger->setHandleQtMessages(true);
    qDebug() << "first line";
    if (args.size() == 3) {
        QDir(args.at(2)).removeRecursively();
        for (int i = 0; i < 200; ++i)
            qDebug() << "a line of the many that fill the log beyond its size, number" << i;
    }
    qInfo() << "second line";
    qWarning() << "third line";
    qCritical() << "fourth line";
    logger->setHandleQtMessages(false);
    std::printf("went on after logging\n");
    return 0;
}
