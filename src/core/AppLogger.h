#pragma once

#include <QString>
#include <QtGlobal>

#include <atomic>

// The program's logging: every Qt message is written as "Class::function(line): text";
// while Qt-message handling is on, the lines go to log4cxx as configured by a
// "log4j.properties" file, otherwise to standard error.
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

private:
    AppLogger() = default;
    static void handleMessage(QtMsgType type, const QMessageLogContext &context, const QString &message);

    std::atomic<bool> _handleQtMessages{false};
};
