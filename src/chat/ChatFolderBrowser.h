#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

// Runs the chat file browser of a folder attachment (window kind "ViewChatFileDialog", which
// the chat-files code registers) modally, after closing one already open; a file it asks to
// preview goes to onPreview (file id, name, size, no circle). False, with a log line, when no
// such browser is registered.
bool gAppRunChatFolderBrowser(const QStringList &info, const QVariantMap &attachment,
                              const std::function<void(QString, QString, qint64, bool)> &onPreview);
