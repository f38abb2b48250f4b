/*
 * Lays the emoticon table out as a grid of fixed width and serves each cell's picture and code.
 * The list itself stays flat; entryAt() turns row and column into a position in it, and data() and
 * imagePath() both go through there. The grid is empty until loadExpressions() is called.
 */
#include "ExpressionModel.h"

#include "ExpressionMap.h"
#include "ItemDataRoles.h"

#include <QPixmap>
#include <QPixmapCache>
#include <QVariantMap>

ExpressionModel::ExpressionModel(QObject *parent)
    : AbstractHTTPRequestTableModel(parent)
{
    gAppInitExpressionPictures();
}

void ExpressionModel::loadExpressions()
{
    beginResetModel();
    // Appends without clearing, so a second call would list the emoticons twice.
    for (const ExpressionEntry &entry : gAppExpressionTable())
        _expressions.append(QVariantMap{{QStringLiteral("desc"), entry.code}, {QStringLiteral("path"), entry.imagePath}});
    endResetModel();
}

QString ExpressionModel::imagePath(const QModelIndex &index) const
{
    const QVariant *entry = entryAt(index);
    return entry ? entry->toMap().value(QStringLiteral("path")).toString() : QString();
}

int ExpressionModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    // Rounds up so that a part-filled last row counts: 43 entries give (43 + 7) / 8 = 6 rows.
    return (_expressions.size() + _columnCount - 1) / _columnCount;
}

int ExpressionModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : _columnCount;
}

QVariant ExpressionModel::data(const QModelIndex &index, int role) const
{
    const QVariant *entry = entryAt(index);
    if (!entry)
        return QVariant();
    const QVariantMap map = entry->toMap();
    switch (role) {
    case Qt::DecorationRole: {
        // Asked at every paint of the grid: each picture is decoded once.
        const QString path = map.value(QStringLiteral("path")).toString();
        QPixmap picture;
        // A picture that fails to load is not cached and yields no decoration.
        if (!QPixmapCache::find(path, &picture) && picture.load(path))
            QPixmapCache::insert(path, picture);
        return picture.isNull() ? QVariant() : QVariant(picture);
    }
    case ItemDataRole::ExpressionCode:
        return map.value(QStringLiteral("desc"));
    case ItemDataRole::RowMap:
        return map;
    default:
        return QVariant();
    }
}

const QVariant *ExpressionModel::entryAt(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != this)
        return nullptr;
    // With 43 entries, row 5 column 2 is position 42, the last one; column 3 gives 43 and is
    // refused below.
    const int number = index.row() * _columnCount + index.column();
    if (index.column() >= _columnCount || number < 0 || number >= _expressions.size())
        return nullptr;
    // Points into the list, so it holds until the list changes.
    return &_expressions.at(number);
}
