#pragma once

#include <QByteArray>
#include <QString>

// The signed-in user's copy of the log configuration: the application's template up to its
// first "log4j.appender.R.File=", then that key pointing at "log.txt" in the hidden folder.
class UserLogConfiguration
{
public:
    // Writes hiddenDir + "/log4j.properties" and returns its path (also when it could not be
    // written, or hiddenDir is not there: the logger then reads whatever the file holds).
    static QString write(const QString &templatePath, const QString &hiddenDir);
    // The file's contents for a template text and the log file path.
    static QByteArray contents(const QString &templateText, const QString &logFilePath);
    // log4cxx reads properties files as ISO-8859-1: every other character becomes "\uXXXX".
    static QByteArray latin1Escaped(const QString &text);
};
