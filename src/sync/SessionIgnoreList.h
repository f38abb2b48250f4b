#pragma once

#include "LocalChangeIgnoreList.h"

#include <QMutex>
#include <QObject>
#include <QSet>

// The login's ignore list while no local services hub keeps one: made with the login's sync
// engine (as its child) and installed for its life, so that the remote change applier and
// the sync transfers see the local services as present and record what they are about to
// change in the sync folder.
class SessionIgnoreList : public QObject, public LocalChangeIgnoreList
{
    Q_OBJECT
public:
    explicit SessionIgnoreList(QObject *parent = nullptr);
    ~SessionIgnoreList() override;

    void addIgnoredPath(const QString &itemPath) override;
    // Whether the item path was announced; the announcement is used up. Any thread.
    bool takeIgnoredPath(const QString &itemPath);

private:
    QMutex _mutex;
    QSet<QString> _paths;
};
