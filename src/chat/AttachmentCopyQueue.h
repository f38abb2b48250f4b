#pragma once

#include "HTTPRequest.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class HTTPRequestDelegate;

// Copies of chat attachments into a folder of the user's own disk, for a model that loads
// its rows with a request of its own. Copies run on a delegate of their own, so the model's
// request never cancels one; a copy is the user's choice, so one asked while the model's
// request or another copy runs waits its turn and is never dropped. The model calls
// startNext() when its request ends. Running copies are cancelled with the queue.
class AttachmentCopyQueue : public QObject
{
    Q_OBJECT
public:
    // ownerBusy tells whether the model's own request runs.
    explicit AttachmentCopyQueue(std::function<bool()> ownerBusy, QObject *parent = nullptr);
    ~AttachmentCopyQueue() override;

    // kind 0 a file, any other a folder; shared: the item comes from a chat without circle.
    void copy(const QString &itemId, int kind, bool shared, const QString &targetFolderId);
    // Starts the next waiting copy when nothing runs.
    void startNext();

signals:
    // Empty detail: the copy is made; else the reason it failed.
    void copyEnded(const QString &detail);

private:
    struct Ask {
        QString itemId;
        int kind = 0;
        bool shared = false;
        QString targetFolderId;
    };
    bool busy() const;
    void start(const Ask &ask);
    // A cancelled copy is not reported.
    void ended(const HTTPRequestSP &request, bool reported, const QString &detail);

    std::function<bool()> _ownerBusy;
    std::unique_ptr<HTTPRequestDelegate> _delegate;
    QList<HTTPRequestSP> _running;
    QList<Ask> _waiting;
};
