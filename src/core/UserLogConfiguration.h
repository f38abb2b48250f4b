#pragma once

#include <QByteArray>
#include <QString>

// The signed-in user's copy of the log configuration: every line of the application's
// template, with "log4j.appender.R.File=" pointing at "log.txt" in the hidden folder.
class UserLogConfiguration
{
public:
    // Writes hiddenDir + "/log4j.properties" and returns its path (also when it could not be
    // written, or hiddenDir is not there: the logger then reads whatever the file holds).
    static QString write(const QString &templatePath, const QString &hiddenDir);
    // Writes the copy for the sync folder's hidden folder from the application's template
    // (applicationDirPath + "/log4j.properties") and reconfigures the logger from it; whether
    // Qt messages reach the log at all is the caller's choice. Returns the copy's path.
    static QString applyFor(const QString &syncFolder);
    // The file's contents for a template text and the log file path.
    static QByteArray contents(const QString &templateText, const QString &logFilePath);
    // The file is plain ASCII, so it reads the same in any encoding: every other character
    // becomes "\uXXXX" (AppLogger decodes those escapes).
    static QByteArray asciiEscaped(const QString &text);
};
