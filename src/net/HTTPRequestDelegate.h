#pragma once

#include "BaseError.h"

#include <QObject>
#include <QSharedPointer>

class HTTPRequest;
typedef QSharedPointer<HTTPRequest> HTTPRequestSP;

// How a request's owner hears about it: the framework emits these on each live delegate.
class HTTPRequestDelegate : public QObject
{
    Q_OBJECT
public:
    explicit HTTPRequestDelegate(QObject *parent = nullptr);

signals:
    void requestDidStartLoad(const HTTPRequestSP &request);
    void requestDidUploadData(const HTTPRequestSP &request);
    void requestDidDownloadData(const HTTPRequestSP &request);
    void requestDidFinishLoad(const HTTPRequestSP &request);
    void requestDidFailLoad(const HTTPRequestSP &request, const HTTPErrorSP &error);
    void requestDidCancelLoad(const HTTPRequestSP &request);
};
