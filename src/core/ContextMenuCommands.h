#pragma once

#include <QString>
#include <QStringList>
#include <QThread>

#include <functional>
#include <memory>

// The service that takes the commands of a file-manager extension (share, send, link,
// versions) and raises them as signals for the root window. It lives in a library the
// window library does not link: that library registers a factory, the root window asks for
// an instance through create(). The ids are server ids, the paths item paths ("\" first).
class ContextMenuCommands : public QThread
{
    Q_OBJECT
public:
    using Factory = std::function<std::unique_ptr<ContextMenuCommands>()>;

    using QThread::QThread;
    ~ContextMenuCommands() override;

    static void setFactory(Factory factory);
    // Null (and a log line) when no factory is registered.
    static std::unique_ptr<ContextMenuCommands> create();

signals:
    void shareFileSignal(const QStringList &ids, const QStringList &paths);
    void sendFileSignal(const QStringList &ids, const QStringList &paths);
    void createOutChainSignal(const QStringList &fileIds, const QStringList &folderIds, const QStringList &paths);
    void showFileVersionSignal(const QString &id);
};
