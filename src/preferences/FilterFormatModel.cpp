#include "FilterFormatModel.h"

FilterFormatModel::FilterFormatModel(QObject *parent)
    : AbstractHTTPRequestListModel(parent)
{
}

int FilterFormatModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : _serverFormats.size() + _userFormats.size();
}

QVariant FilterFormatModel::data(const QModelIndex &, int) const { return QVariant(); }
void FilterFormatModel::load(bool) {}
bool FilterFormatModel::contains(const QString &) const { return false; }
void FilterFormatModel::addFormat(const QString &) {}
void FilterFormatModel::resetFormats() {}
bool FilterFormatModel::removeFormats(const QModelIndexList &) { return false; }
void FilterFormatModel::changedFormats(QStringList &, QStringList &) const {}
void FilterFormatModel::requestDidFinishLoad(const HTTPRequestSP &) {}
