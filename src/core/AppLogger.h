#pragma once

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <atomic>

// The program's logging: every Qt message is written as "Class::function(line): text";
// while Qt-message handling is on, the lines go to log4cxx as configured by a
// "log4j.properties" file, otherwise to standard error.
//
// A log that cannot be written (a full disk, a file gone read-only) never ends the program:
// an appender's failure is caught, and for a while the lines go to standard error instead;
// then log4cxx is tried again. So it is while the folder of a log file has gone: log4cxx
// would make it anew, and the log lies in the sync folder's hidden folder, which marks the
// folder that was synced.
class AppLogger
{
public:
    static AppLogger *sharedInstance();

    // Installs the Qt message handler; call once from main() (tests may too).
    void install();
    // (Re)configures log4cxx from a properties file; false when the file is missing.
    // Relative log file names ("log4j.appender.X.File=log.txt") are placed in
    // relativeFilesDir (made when missing), never in the working directory; without one,
    // in the folder of the properties file.
    bool configure(const QString &propertiesPath, const QString &relativeFilesDir = QString());
    void setHandleQtMessages(bool on) { _handleQtMessages = on; }
    bool handlesQtMessages() const { return _handleQtMessages; }

    // "Class::function" from a compiler's pretty function text.
    static QString qualifiedFunctionName(const char *prettyFunction);
    static QString formatLine(const QMessageLogContext &context, const QString &message);

    // How long the lines go to standard error after log4cxx failed to write one.
    static constexpr qint64 PauseAfterFailureMs = 60000;

private:
    AppLogger() = default;
    static void handleMessage(QtMsgType type, const QMessageLogContext &context, const QString &message);
    // False when an appender failed; the log then pauses.
    bool forward(QtMsgType type, const QString &line);
    bool isPaused() const;
    void pause(const char *reason);
    bool logFoldersPresent() const;

    std::atomic<bool> _handleQtMessages{false};
    // Monotonic milliseconds until which the log is paused; 0 when it is not.
    std::atomic<qint64> _pausedUntilMs{0};
    // The folders of the configured log files.
    mutable QMutex _logFoldersMutex;
    QStringList _logFolders;
};
