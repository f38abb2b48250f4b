#pragma once

#include "PickerListModel.h"

// The result of a contact search by a typed key: people (type 0, never the user himself) or
// departments (type 1). A new search cancels an unfinished one, so only the newest fills rows.
class SrarchListViewModel : public PickerListModel
{
    Q_OBJECT
public:
    explicit SrarchListViewModel(QObject *parent = nullptr);

    // Empties the rows.
    void clear();
    // Starts a search; key is already trimmed and percent-encoded from UTF-8.
    void searchContacts(int type, const QString &key);
    // Searches start only through searchContacts.
    void load(bool append) override;

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // The main window's contact search shows no tool tips.
    bool _noToolTips = false;

protected slots:
    void requestDidFinishLoad(const HTTPRequestSP &request) override;

private:
    int _searchType = 0;
};
