#pragma once

#include "AbstractHTTPRequestListModel.h"

#include <QStringList>

// The sync filter list of the preferences: the server's formats first (read-only), then the
// user's own, with the user's additions and removals kept until the dialog stores them.
class FilterFormatModel : public AbstractHTTPRequestListModel
{
    Q_OBJECT
public:
    explicit FilterFormatModel(QObject *parent); // reads both lists of the current user's database
    ~FilterFormatModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    void load(bool append) override; // nothing to request: the lists are local

    // Already listed: the user's list holds the lower-case form, or the server's list holds the
    // format as given (the server's entries are compared case-sensitively).
    bool contains(const QString &format) const;
    void addFormat(const QString &format); // stored in lower case
    void resetFormats();                   // the user's list back to the defaults
    // Removes the user rows among the given rows (server rows stay); false only when the last
    // attempted removal found no exactly equal entry.
    bool removeFormats(const QModelIndexList &indexes);
    // What the user list gained and lost against the stored one, letter case ignored.
    void changedFormats(QStringList &added, QStringList &removed) const;

protected:
    void requestDidFinishLoad(const HTTPRequestSP &request) override;

private:
    QStringList _userFormats;   // type 0
    QStringList _serverFormats; // type 1
};
