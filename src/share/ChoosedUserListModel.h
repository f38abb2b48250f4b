#pragma once

#include "PickerListModel.h"

// The recipients chosen so far in a picker dialog: the row records of the picker models
// (people, organisation entries, circles), each listed once. Sends no requests.
class ChoosedUserListModel : public PickerListModel
{
    Q_OBJECT
public:
    enum Kind { Person = 0, Organisation = 1, Circle = 2 };

    explicit ChoosedUserListModel(QObject *parent = nullptr);

    // Appends the record unless a record of the same kind with the same id is listed.
    void addUser(const QVariantMap &record);
    // Removes the records shown at these indexes; the checked list is left to the caller.
    void removeUsers(const QModelIndexList &indexes);
    // Appends each record's id to the list of its kind; the lists are not cleared first.
    void splitChosenIds(QStringList &userIds, QStringList &orgIds, QStringList &circleIds) const;
    // Ticks every row, or none.
    void checkAll(bool on);

    // The kind of a record, told by its keys: "from_user_id", then "circle_id", then "grade".
    static int kindOf(const QVariantMap &record);
    // "from_user_id" or "id", as text (empty when the record has neither).
    static QString idOf(const QVariantMap &record);

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    QVariant decoration(const QModelIndex &index, const QVariantMap &record) const;
    static QString toolTipText(const QVariantMap &record);

};
