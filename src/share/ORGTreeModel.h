#pragma once

#include "PickerTreeModel.h"

#include <QStringList>

class ORGTreeItem;

// The user's company as a tree of departments and people, optionally with a frequent-contacts
// node holding the user's friends. The whole organisation loads in the background from the
// constructor on, one request per department; loadCircleDataFinished() comes each time a
// node's request ends while no organisation request is open.
// The pickers build it with (true, false): tool tips on person rows and the user's own row
// blank; the main window's contact page with (false, true).
class ORGTreeModel : public PickerTreeModel
{
    Q_OBJECT
public:
    ORGTreeModel(QObject *parent, bool userTips, bool withFrequentContacts);

    QVariant data(const QModelIndex &index, int role) const override;

    // The frequent-contacts node, or null: the main window reloads it with loadChildren(4, 0, false).
    ORGTreeItem *_frequentContactsItem = nullptr;

signals:
    void treeViewModelDidFailLoad(HTTPErrorSP error);
    void loadCircleDataFinished();

private:
    friend class ORGTreeItem;

    // The index of a node (invalid for the root), for the nodes' row announcements.
    QModelIndex indexOfItem(AbstractHTTPRequestTreeItem *item) const;
    void beginInsert(ORGTreeItem *parent, int first, int last);
    void endInsert();
    void beginRemove(ORGTreeItem *parent, int first, int last);
    void endRemove();
    void beginReset();
    void endReset();
    void requestStarted(const QString &orgId);
    // Takes the org id off the pending list; when none is left, announces the finish.
    void requestEnded(const QString &orgId);
    QString companyName() const { return _companyName; }

    bool _userTips;
    ORGTreeItem *_companyItem = nullptr;
    QStringList _loadingOrgIds;
    // Read once from global.db: the tips of every reply use it.
    QString _companyName;
};
