/*
 * Presents two format lists as one: server entries fill the first rows and user entries follow.
 * Both are read from the database in the constructor; later edits change only the user list in
 * memory, inside a model reset. changedFormats() compares that list with a fresh read of the
 * stored one, which gives the caller the difference to save.
 */
#include "FilterFormatModel.h"

#include "FileSystemHelpers.h"
#include "ItemDataRoles.h"
#include "UserDatabase.h"

namespace {

constexpr int kUserList = 0;
constexpr int kServerList = 1;

} // namespace

FilterFormatModel::FilterFormatModel(QObject *parent)
    : AbstractHTTPRequestListModel(parent)
{
    UserDatabase database;
    _userFormats = database.selectFilterFormatItems(kUserList);
    _serverFormats = database.selectFilterFormatItems(kServerList);
}

FilterFormatModel::~FilterFormatModel() = default;

int FilterFormatModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : _serverFormats.size() + _userFormats.size();
}

QVariant FilterFormatModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return QVariant();
    const bool serverRow = index.row() < _serverFormats.size();
    // With 3 server formats, row 4 is entry 4 - 3 = 1 of the user list.
    if (role == ItemDataRole::FilterFormatText)
        return serverRow ? _serverFormats.at(index.row()) : _userFormats.at(index.row() - _serverFormats.size());
    if (role == ItemDataRole::FilterIsServerRow)
        return serverRow;
    return QVariant();
}

void FilterFormatModel::load(bool) {}

void FilterFormatModel::requestDidFinishLoad(const HTTPRequestSP &) {}

bool FilterFormatModel::contains(const QString &format) const
{
    return _userFormats.contains(format.toLower()) || _serverFormats.contains(format);
}

void FilterFormatModel::addFormat(const QString &format)
{
    beginResetModel();
    // Appends without looking for a duplicate; contains() answers that beforehand.
    _userFormats.append(format.toLower());
    endResetModel();
}

void FilterFormatModel::resetFormats()
{
    beginResetModel();
    _userFormats = gAppIgnoredFileSuffixes();
    endResetModel();
}

bool FilterFormatModel::removeFormats(const QModelIndexList &indexes)
{
    // The texts are collected before anything is removed, because each removal shifts the rows
    // behind it and the indexes would then point at other entries.
    QStringList texts;
    for (const QModelIndex &index : indexes)
        texts.append(index.data(ItemDataRole::FilterFormatText).toString());

    bool result = true;
    beginResetModel();
    for (const QString &text : qAsConst(texts)) {
        // A server row's text is attempted too when the user's list holds it in some letter
        // case; only an exactly equal user entry goes.
        if (_userFormats.contains(text, Qt::CaseInsensitive))
            result = _userFormats.removeOne(text);
    }
    endResetModel();
    return result;
}

void FilterFormatModel::changedFormats(QStringList &added, QStringList &removed) const
{
    // Stored "tmp, bak" against a current "tmp, iso" adds "iso" to added and "bak" to removed.
    // Results are appended, so whatever the caller's lists already hold stays in them.
    const QStringList stored = UserDatabase().selectFilterFormatItems(kUserList);
    for (const QString &format : _userFormats) {
        if (!stored.contains(format, Qt::CaseInsensitive))
            added.append(format);
    }
    for (const QString &format : stored) {
        if (!_userFormats.contains(format, Qt::CaseInsensitive))
            removed.append(format);
    }
}
