#pragma once

#include "LocalChangeIgnoreList.h"

#include <QObject>

// The login's ignore list while no local services hub keeps one: made with the login's sync
// engine (as its child) and installed for its life, so that the remote change applier and
// the sync transfers see the local services as present. It keeps nothing: without the hub no
// folder watcher reports local changes, so there is nothing to hold them back from.
class SessionIgnoreList : public QObject, public LocalChangeIgnoreList
{
    Q_OBJECT
public:
    explicit SessionIgnoreList(QObject *parent = nullptr);
    ~SessionIgnoreList() override;

    void addIgnoredPath(const QString &) override {}
};
