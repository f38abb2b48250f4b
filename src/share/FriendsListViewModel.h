#pragma once

#include "PickerListModel.h"

// The user's frequent contacts (the first 100), sorted by name.
class FriendsListViewModel : public PickerListModel
{
    Q_OBJECT
public:
    explicit FriendsListViewModel(QObject *parent = nullptr);

    using AbstractHTTPRequestListModel::load;
    // Asks for the contacts unless a request is running; the reply replaces the rows.
    void load(int cachePolicy, bool append);

protected slots:
    void requestDidFinishLoad(const HTTPRequestSP &request) override;
};
