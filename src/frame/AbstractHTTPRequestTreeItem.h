#pragma once

#include "BaseError.h"

#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QVariant>

#include <memory>

class HTTPRequest;
class HTTPRequestDelegate;
typedef QSharedPointer<HTTPRequest> HTTPRequestSP;

// One node of a request-fed tree: its data, the children it owns, and a request delegate of
// its own so that a node can fetch its own children (a circle's members, a department's
// people) and report the result through its own signals.
class AbstractHTTPRequestTreeItem : public QObject
{
    Q_OBJECT
public:
    // Does not add itself to the parent's children; the parent's appendChild does.
    explicit AbstractHTTPRequestTreeItem(const QVariant &data, AbstractHTTPRequestTreeItem *parent = nullptr);
    ~AbstractHTTPRequestTreeItem() override;

    void appendChild(AbstractHTTPRequestTreeItem *item);
    void insertChild(AbstractHTTPRequestTreeItem *item);
    // Deletes the item when it is a child of this node; an item listed elsewhere (or nowhere)
    // is left alone, so no other parent is left holding a deleted child.
    void removeChild(AbstractHTTPRequestTreeItem *item);
    void clearChildren();
    AbstractHTTPRequestTreeItem *child(int index) const;
    QList<AbstractHTTPRequestTreeItem *> children() const { return _children; }
    int childCount() const { return _children.size(); }
    bool hasChild(AbstractHTTPRequestTreeItem *item) const;
    int row() const;
    int depth() const { return _depth; }
    AbstractHTTPRequestTreeItem *parentItem() const { return _parent; }

    virtual int columnCount() const;
    virtual QVariant data(int column) const;
    // A subclass builds its request with delegate(), applies the cache policy and starts it.
    virtual void load(int cachePolicy, int unused);

signals:
    void modelDidFinishLoad(HTTPRequestSP request);
    void modelDidFailLoad(HTTPErrorSP error);

protected slots:
    virtual void requestDidStartLoad(const HTTPRequestSP &request);
    virtual void requestDidFinishLoad(const HTTPRequestSP &request);
    virtual void requestDidFailLoad(const HTTPRequestSP &request, const HTTPErrorSP &error);
    virtual void requestDidCancelLoad(const HTTPRequestSP &request);

protected:
    HTTPRequestDelegate *delegate() const { return _delegate.get(); }
    HTTPRequestSP lastRequest() const { return _request; }

private:
    void adopt(AbstractHTTPRequestTreeItem *item);
    void setDepth(int depth);

    QList<AbstractHTTPRequestTreeItem *> _children;
    int _depth;
    QVariant _data;
    AbstractHTTPRequestTreeItem *_parent;
    HTTPRequestSP _request;
    std::unique_ptr<HTTPRequestDelegate> _delegate;
};
