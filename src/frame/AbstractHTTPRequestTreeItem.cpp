/*
 * Keeps the nodes of a tree and passes the outcome of each node's own requests on as its signals.
 * Ownership runs through _children, not through QObject parents: a node deletes what it lists, so
 * an item may stand in one list only. Nothing here notifies an item model; whoever changes the
 * tree of a shown model has to announce the rows.
 */
#include "AbstractHTTPRequestTreeItem.h"

#include "HTTPRequest.h"
#include "HTTPRequestDelegate.h"

AbstractHTTPRequestTreeItem::AbstractHTTPRequestTreeItem(const QVariant &data, AbstractHTTPRequestTreeItem *parent)
    : _depth(parent ? parent->_depth + 1 : 0)
    , _data(data)
    , _parent(parent)
    , _delegate(std::make_unique<HTTPRequestDelegate>())
{
    connect(_delegate.get(), &HTTPRequestDelegate::requestDidStartLoad, this,
            &AbstractHTTPRequestTreeItem::requestDidStartLoad);
    connect(_delegate.get(), &HTTPRequestDelegate::requestDidFinishLoad, this,
            &AbstractHTTPRequestTreeItem::requestDidFinishLoad);
    connect(_delegate.get(), &HTTPRequestDelegate::requestDidFailLoad, this,
            &AbstractHTTPRequestTreeItem::requestDidFailLoad);
    connect(_delegate.get(), &HTTPRequestDelegate::requestDidCancelLoad, this,
            &AbstractHTTPRequestTreeItem::requestDidCancelLoad);
}

AbstractHTTPRequestTreeItem::~AbstractHTTPRequestTreeItem()
{
    // Disconnected first, so that cancelling cannot call back into this half-destroyed node.
    _delegate->disconnect(this);
    if (_request)
        _request->cancel(false);
    _delegate.reset();
    qDeleteAll(_children);
    _children.clear();
}

void AbstractHTTPRequestTreeItem::adopt(AbstractHTTPRequestTreeItem *item)
{
    // Sets the link upwards only; the caller adds the item to _children.
    item->_parent = this;
    item->setDepth(_depth + 1);
}

void AbstractHTTPRequestTreeItem::setDepth(int depth)
{
    // A node built with its children before it is adopted carries them to its new depth.
    _depth = depth;
    for (AbstractHTTPRequestTreeItem *child : _children)
        child->setDepth(depth + 1);
}

void AbstractHTTPRequestTreeItem::appendChild(AbstractHTTPRequestTreeItem *item)
{
    if (!item)
        return;
    adopt(item);
    _children.append(item);
}

void AbstractHTTPRequestTreeItem::insertChild(AbstractHTTPRequestTreeItem *item)
{
    if (!item)
        return;
    adopt(item);
    // Placed in front, so row() of every child already there grows by one.
    _children.insert(0, item);
}

void AbstractHTTPRequestTreeItem::removeChild(AbstractHTTPRequestTreeItem *item)
{
    // Taken off the list before it is deleted, so the list does not hold a dead pointer.
    if (!item || !_children.removeOne(item))
        return;
    delete item;
}

void AbstractHTTPRequestTreeItem::clearChildren()
{
    // The member is emptied before the deletes, so code run while a child is destroyed finds no
    // children instead of dangling ones.
    const QList<AbstractHTTPRequestTreeItem *> children = _children;
    _children.clear();
    qDeleteAll(children);
}

AbstractHTTPRequestTreeItem *AbstractHTTPRequestTreeItem::child(int index) const
{
    return index >= 0 && index < _children.size() ? _children.at(index) : nullptr;
}

bool AbstractHTTPRequestTreeItem::hasChild(AbstractHTTPRequestTreeItem *item) const
{
    return _children.contains(item);
}

int AbstractHTTPRequestTreeItem::row() const
{
    // Searched anew on each call, so it stays right after inserts and removals, at a cost that
    // grows with the number of siblings. A node whose parent does not list it yet gives -1.
    return _parent ? _parent->_children.indexOf(const_cast<AbstractHTTPRequestTreeItem *>(this)) : 0;
}

int AbstractHTTPRequestTreeItem::columnCount() const
{
    return 1;
}

QVariant AbstractHTTPRequestTreeItem::data(int) const
{
    return _data;
}

void AbstractHTTPRequestTreeItem::load(int, int) {}

void AbstractHTTPRequestTreeItem::requestDidStartLoad(const HTTPRequestSP &request)
{
    // Not cleared when the request ends, so lastRequest() still returns it afterwards.
    _request = request;
}

void AbstractHTTPRequestTreeItem::requestDidFinishLoad(const HTTPRequestSP &request)
{
    emit modelDidFinishLoad(request);
}

void AbstractHTTPRequestTreeItem::requestDidFailLoad(const HTTPRequestSP &, const HTTPErrorSP &error)
{
    emit modelDidFailLoad(error);
}

// A cancelled load emits neither signal, so a waiting receiver hears nothing unless a subclass
// overrides this.
void AbstractHTTPRequestTreeItem::requestDidCancelLoad(const HTTPRequestSP &) {}
