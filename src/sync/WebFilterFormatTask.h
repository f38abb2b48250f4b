#pragma once

#include "BaseRestClient.h"

#include <QStringList>

// Fetches the server's list of file extensions that are never synced, at the start of every
// sync cycle. It stores the list beside the user's own one (dropping from the user's list
// what the server's now covers), makes the combined list current for the walker, and says
// when the server's list changed, so the next walk covers the whole sync folder.
class WebFilterFormatTask : public BaseRestClient
{
    Q_OBJECT
public:
    explicit WebFilterFormatTask(QObject *parent = nullptr);

    void request();

    // Whether the server's list changed from old to new (letter case ignored).
    static bool serverListChanged(const QStringList &oldFormats, const QStringList &newFormats);

signals:
    void requestDidFinishLoad();
    void requestDidFailLoad();
    // The server's list changed: the next walk must cover the whole sync folder (the sync
    // engine connects this to its filter-changed flag).
    void filtersChanged();

protected slots:
    void requestDidStartLoad(const HTTPRequestSP &request) override;
    void requestDidFinishLoad(const HTTPRequestSP &request) override;
    void requestDidFailLoad(const HTTPRequestSP &request, const HTTPErrorSP &error) override;

private:
    void processReply(const QVariantMap &reply);

    HTTPRequestSP _request;
};
