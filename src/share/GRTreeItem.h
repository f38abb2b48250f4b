#pragma once

#include "AbstractHTTPRequestTreeItem.h"

class GRTreeModel;

// One node of the circle picker tree: the invisible root (which asks for the user's group
// circles), a circle (which asks for its members) or a member (which asks for nothing).
class GRTreeItem : public AbstractHTTPRequestTreeItem
{
    Q_OBJECT
public:
    GRTreeItem(const QVariant &record, GRTreeItem *parent, GRTreeModel *model, bool isMember);

    bool isMember() const { return _isMember; }

    // Starts the node's request; the second argument is not used.
    void load(int cachePolicy, int unused) override;

signals:
    // The circle list holds at least one circle.
    void hasGroupData();

private slots:
    void requestDidFinishLoad(const HTTPRequestSP &request) override;

private:
    void addCircles(const QVariantList &circles);
    void addMembers(const QVariantList &users);

    bool _isMember;
    GRTreeModel *_model;
};
