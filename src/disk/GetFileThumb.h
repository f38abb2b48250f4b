#pragma once

#include "BaseRestClient.h"
#include "SelectedItem.h"

// Downloads the 220 x 220 thumbnail of one cloud file and hands it back inside the record it
// was given, every other field unchanged so the receiver knows which row it belongs to.
// Created without a parent for one download; its creator connects the signals and calls
// requestThumb() at once. After a failure or a cancel nobody holds it and it emits nothing,
// so it deletes itself (deferred); after a delivery it does the same, so a fetcher whose
// receiver is gone in the meantime is not left behind either.
class GetFileThumb : public BaseRestClient
{
    Q_OBJECT
public:
    explicit GetFileThumb(const tag_SELECTEDITEM &item);

    // Circle id "-1" or empty: the own disk's form of the path; any other: that circle's.
    void requestThumb(const QString &circleId);

signals:
    void startDownloadThumb(const QString &fileId);
    void downloadFinished(const tag_SELECTEDITEM &item);

private slots:
    void requestDidStartLoad(const HTTPRequestSP &request) override;
    void requestDidFinishLoad(const HTTPRequestSP &request) override;
    void requestDidFailLoad(const HTTPRequestSP &request, const HTTPErrorSP &error) override;
    void requestDidCancelLoad(const HTTPRequestSP &request) override;

private:
    tag_SELECTEDITEM _item;
};
