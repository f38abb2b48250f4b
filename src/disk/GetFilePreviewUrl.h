#pragma once

#include "BaseRestClient.h"
#include "SelectedItem.h"

// Asks the server where the preview page of one file is. The page is public for a while
// (the address carries a one-time token), since the web view sends no credentials.
// A reply, even one without an address, comes through finished(); a failed or cancelled
// request through failed() only, so that the window can give up at once instead of asking
// again. Owned by the preview window; destroying it cancels a request in flight.
class GetFilePreviewUrl : public BaseRestClient
{
    Q_OBJECT
public:
    GetFilePreviewUrl(const tag_SELECTEDITEM &item, int kind);

    void requestPreviewUrl();
    // The "type" of the request: 2 for a circle file and a chat attachment (kinds 1 and 4), else 1.
    static int urlType(int kind);

signals:
    // url: the page's address; empty when the server has none (yet).
    void finished(const tag_SELECTEDITEM &item, const QString &url);
    void failed(const tag_SELECTEDITEM &item);

private slots:
    void requestDidStartLoad(const HTTPRequestSP &request) override;
    void requestDidFinishLoad(const HTTPRequestSP &request) override;
    void requestDidFailLoad(const HTTPRequestSP &request, const HTTPErrorSP &error) override;
    void requestDidCancelLoad(const HTTPRequestSP &request) override;

private:
    int _kind;
    tag_SELECTEDITEM _item;
    HTTPRequestSP _request; // the request in flight, from its start to its end
};
