#pragma once

#include "AbstractHTTPRequestTreeItem.h"

class ORGTreeModel;

// One node of the organisation picker tree: the company, a department, the frequent-contacts
// node or a person. An organisation node fetches its own departments and people, and every
// department it adds fetches its own in turn, so the whole company fills without a click.
class ORGTreeItem : public AbstractHTTPRequestTreeItem
{
    Q_OBJECT
public:
    // isOrg: the company, a department or the frequent-contacts node (never a person).
    ORGTreeItem(const QVariant &record, ORGTreeItem *parent, ORGTreeModel *model, bool isOrg,
                int isFrequentContacts = 0);

    // Starts the children request of an organisation or frequent-contacts node (a person
    // sends nothing). The second argument is unused. With reset the node's children are
    // deleted first, inside a model reset.
    void loadChildren(int cachePolicy, int unused, bool reset);

    bool isOrg() const { return _isOrg; }
    int isFrequentContacts() const { return _isFrequentContacts; }

private slots:
    void requestDidFinishLoad(const HTTPRequestSP &request) override;
    void requestDidFailLoad(const HTTPRequestSP &request, const HTTPErrorSP &error) override;

private:
    void insertOrgReply(const QVariantMap &reply);
    void replaceFriends(const QVariantMap &reply);

    ORGTreeModel *_model;
    bool _isOrg;
    int _isFrequentContacts;
    // The org id of the open children request, also its key in the model's pending list.
    QString _orgId;
};
