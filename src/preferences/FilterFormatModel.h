#pragma once

#include "AbstractHTTPRequestListModel.h"

#include <QStringList>

// The sync filter list of the preferences: the server's formats first (read-only), then the
// user's own, with the user's additions and removals kept until the dialog stores them.
class FilterFormatModel : public AbstractHTTPRequestListModel
{
    Q_OBJECT
public:
    explicit FilterFormatModel(QObject *parent);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    void load(bool append) override;

    bool contains(const QString &format) const;
    void addFormat(const QString &format);
    void resetFormats();
    bool removeFormats(const QModelIndexList &indexes);
    void changedFormats(QStringList &added, QStringList &removed) const;

protected:
    void requestDidFinishLoad(const HTTPRequestSP &request) override;

private:
    QStringList _serverFormats;
    QStringList _userFormats;
    QStringList _storedFormats;
};
