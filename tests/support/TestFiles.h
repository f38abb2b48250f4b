#pragma once

#include <QByteArray>
#include <QString>

// Writes content to folder/relative, creating the folders between; the file's path, or a
// null string when it cannot be written.
QString gTestWriteFile(const QString &folder, const QString &relative, const QByteArray &content = "x");
// Writes content to the path, creating the folders between, and dates it secondsAgo back, so a
// sync walk sees the change at once instead of waiting for the file to settle.
bool gTestWriteAged(const QString &path, const QByteArray &content, int secondsAgo);
// Writes content over the file in place (same inode) and sets its write time back into the
// second it had, a nanosecond apart: a program's edit in the second the file was written.
bool gTestRewriteInTheSameSecond(const QString &path, const QByteArray &content);
// Bytes no other serial gives (an upload of them is never answered from what the server holds).
QByteArray gTestUniqueContent(int serial, int size);
