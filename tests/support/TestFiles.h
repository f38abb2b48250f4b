#pragma once

#include <QByteArray>
#include <QString>

// Writes content to folder/relative, creating the folders between; the file's path, or a
// null string when it cannot be written.
QString gTestWriteFile(const QString &folder, const QString &relative, const QByteArray &content = "x");
