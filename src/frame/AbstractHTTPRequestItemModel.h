#pragma once

#include "BaseError.h"

#include <QAbstractItemModel>
#include <QMap>
#include <QPersistentModelIndex>
#include <QPixmap>
#include <QPointer>
#include <QSharedPointer>

#include <memory>

class AbstractHTTPRequestItemModel;
class HTTPPixmapProxyCache;
class HTTPRequest;
class HTTPRequestDelegate;
typedef QSharedPointer<HTTPRequest> HTTPRequestSP;
// Lets a receiver of the model's signals tell whether the model still exists.
typedef QPointer<AbstractHTTPRequestItemModel> AbstractHTTPRequestItemModelWP;

// Base of the models whose rows come from REST replies. A subclass creates its requests with
// delegate() and fills its rows in its requestDidFinishLoad override; the base tracks the one
// request the model runs, reports loading through four signals and serves row images by URL.
// Paging belongs to the subclasses: their load() returns while isLoading(), asks for the first
// page (append false) or the next one (append true), and calls this load() first.
class AbstractHTTPRequestItemModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    explicit AbstractHTTPRequestItemModel(QObject *parent = nullptr);
    ~AbstractHTTPRequestItemModel() override;

    virtual void load(bool append);
    bool isLoading() const;
    void cancel();

    // The image for a row, or a null pixmap while it loads (the row is repainted when it
    // arrives). With requireP and no p nothing is requested.
    QPixmap pixmapForUrl(int type, const QString &objectId, const QModelIndex &row, const QSize &size,
                         const QString &p, bool requireP);
    static QString photoPath(int type, const QString &objectId, const QSize &size, const QString &p);

signals:
    void modelDidStartLoad(AbstractHTTPRequestItemModelWP model);
    void modelDidFinishLoad(AbstractHTTPRequestItemModelWP model);
    void modelDidFailLoad(AbstractHTTPRequestItemModelWP model, HTTPErrorSP error);
    void modelDidCancelLoad(AbstractHTTPRequestItemModelWP model);

protected slots:
    virtual void requestDidStartLoad(const HTTPRequestSP &request);
    virtual void requestDidFinishLoad(const HTTPRequestSP &request);
    virtual void requestDidFailLoad(const HTTPRequestSP &request, const HTTPErrorSP &error);
    virtual void requestDidCancelLoad(const HTTPRequestSP &request);
    virtual void urlImageDidLoaded(const QString &url);
    // Called by name at every model reset.
    virtual void resetInternalData();

protected:
    HTTPRequestDelegate *delegate() const { return _delegate.get(); }
    HTTPRequestSP currentRequest() const;
    // The standard drop of a flat model: on an item the dropped records overwrite the items
    // they land on (a list takes only the first dropped column), elsewhere rows are inserted.
    bool dropOnFlatModel(const QMimeData *data, Qt::DropAction action, int row, int column,
                         const QModelIndex &parent, bool onlyFirstColumn);

private slots:
    void dispatchStart(const HTTPRequestSP &request);

private:
    std::unique_ptr<HTTPRequestDelegate> _delegate;
    std::unique_ptr<HTTPPixmapProxyCache> _pixmapCache;
    // Persistent, so rows inserted or removed before the image arrives move the mark along.
    QMap<QString, QPersistentModelIndex> _urlIndexes;
    HTTPRequestSP _request;
};

Q_DECLARE_METATYPE(AbstractHTTPRequestItemModelWP)
