/*
 * Keeps the chosen recipients as raw record maps in _dataList and derives their kind, id, text and
 * picture from the keys on demand. kindOf() and idOf() carry the rest: addUser() compares the pair
 * to spot duplicates, splitChosenIds() sorts ids with it and decoration() asks for a photo with
 * it. Ticks are held apart from the rows, in _checkedList.
 */
#include "ChoosedUserListModel.h"

#include "FormatHelpers.h"
#include "ItemDataRoles.h"
#include "PickerRecords.h"
#include "RichTextHelpers.h"

namespace {
const QString kFromUserId = QStringLiteral("from_user_id");
const QString kFromUserName = QStringLiteral("from_user_name");
const QString kCircleId = QStringLiteral("circle_id");
const QString kGrade = QStringLiteral("grade");
const QString kId = QStringLiteral("id");
const QString kName = QStringLiteral("name");
}

ChoosedUserListModel::ChoosedUserListModel(QObject *parent)
    : PickerListModel(parent)
{
}

// The order of the tests decides when a record has several of the keys: "from_user_id" with
// "circle_id" is a Person, "circle_id" with "grade" an Organisation. Presence of the key is
// enough, even with a null value, and a record with none of them counts as a Person.
int ChoosedUserListModel::kindOf(const QVariantMap &record)
{
    if (record.contains(kFromUserId))
        return Person;
    if (record.contains(kCircleId))
        return Organisation;
    if (record.contains(kGrade))
        return Circle;
    return Person;
}

QString ChoosedUserListModel::idOf(const QVariantMap &record)
{
    return record.contains(kFromUserId) ? record.value(kFromUserId).toString() : record.value(kId).toString();
}

void ChoosedUserListModel::addUser(const QVariantMap &record)
{
    // Ids are compared only within one kind: a department or a circle may carry a person's id.
    const int kind = kindOf(record);
    const QString id = idOf(record);
    // A record without an id cannot be matched against the others, so it is appended each time.
    if (!id.isEmpty()) {
        for (const QVariant &listed : qAsConst(_dataList)) {
            const QVariantMap other = listed.toMap();
            if (kindOf(other) == kind && idOf(other) == id)
                return;
        }
    }
    // The size before the append is the new row's number: with three records listed, row 3 is
    // announced.
    const int row = _dataList.size();
    beginInsertRows(QModelIndex(), row, row);
    _dataList.append(record);
    endInsertRows();
}

void ChoosedUserListModel::removeUsers(const QModelIndexList &indexes)
{
    // The records are copied out before anything is removed, since each removal shifts the rows
    // below it and the remaining indexes would then point at other records.
    QVariantList records;
    for (const QModelIndex &index : indexes)
        records.append(index.data(ItemDataRole::RowMap));
    beginResetModel();
    for (const QVariant &record : qAsConst(records)) {
        // An invalid index gave an invalid value above and is skipped. removeOne() compares whole
        // records by content and takes out the first equal one.
        if (record.isValid())
            _dataList.removeOne(record);
    }
    endResetModel();
}

void ChoosedUserListModel::splitChosenIds(QStringList &userIds, QStringList &orgIds, QStringList &circleIds) const
{
    // Nothing is filtered here: a record without an id contributes an empty string to its list.
    for (const QVariant &listed : _dataList) {
        const QVariantMap record = listed.toMap();
        switch (kindOf(record)) {
        case Organisation:
            orgIds.append(idOf(record));
            break;
        case Circle:
            circleIds.append(idOf(record));
            break;
        default:
            userIds.append(idOf(record));
            break;
        }
    }
}

void ChoosedUserListModel::checkAll(bool on)
{
    // Stays empty when on is false, which unticks all rows through the same assign() call.
    QList<QModelIndex> indexes;
    if (on) {
        for (int row = 0; row < _dataList.size(); ++row)
            indexes.append(index(row));
    }
    _checkedList.assign(indexes);
    // An empty list has no last row to name, so only the checked-list signal goes out then.
    if (!_dataList.isEmpty())
        emit dataChanged(index(0), index(_dataList.size() - 1));
    emit checkedListChanged();
}

QVariant ChoosedUserListModel::data(const QModelIndex &index, int role) const
{
    if (!isRow(index))
        return {};
    const QVariantMap record = _dataList.at(index.row()).toMap();
    switch (role) {
    case ItemDataRole::RowMap:
        return record;
    case Qt::DisplayRole:
        return record.contains(kFromUserId) ? record.value(kFromUserName) : record.value(kName);
    case Qt::DecorationRole:
        return decoration(index, record);
    case Qt::ToolTipRole:
        return gAppToolTipFromPlainText(toolTipText(record));
    default:
        return {};
    }
}

QVariant ChoosedUserListModel::decoration(const QModelIndex &index, const QVariantMap &record) const
{
    // A photo takes precedence; the default pictures below serve only while this one is null.
    const QPixmap pixmap = pickerPhoto(this, kindOf(record) == Person ? 1 : 2, idOf(record), index, record);
    if (!pixmap.isNull())
        return pixmap;
    // A company or department keeps the company picture at its own size.
    if (!record.value(kCircleId).isNull())
        return gAppDefaultCompanyPixmap();
    if (!record.value(kGrade).isNull())
        return pickerIcon(gAppDefaultGroupPixmap());
    return pickerIcon(gAppDefaultUserPixmap());
}

QString ChoosedUserListModel::toolTipText(const QVariantMap &record)
{
    if (!record.contains(kFromUserId))
        return pickerTipText(record);
    const QString name = record.value(kFromUserName).toString();
    // The details sit under a key made from the id: for id 42 it is "uid_42", a list whose first
    // entry holds the department. Department "Sales" and name "Ann" then give "Sales;Ann".
    const QVariantList details = record.value(QStringLiteral("uid_") + record.value(kFromUserId).toString()).toList();
    if (details.isEmpty())
        return name;
    const QString department =
        details.first().toMap().value(QStringLiteral("Department")).toMap().value(kName).toString();
    return department + QLatin1Char(';') + name;
}
