#pragma once

#include "HistoryModel.h"

#include <QModelIndex>
#include <QVariantList>

// The chat history model as a reply fills it, fed with a page of messages directly: the view
// sees the model's own reset and insertion.
class InjectedHistoryModel : public HistoryModel
{
public:
    void show(const QVariantList &newestFirst)
    {
        clear();
        parseModelData(newestFirst);
        const int rows = rowCount();
        parseModelData({});
        if (rows == 0)
            return;
        beginInsertRows(QModelIndex(), 0, rows - 1);
        parseModelData(newestFirst);
        endInsertRows();
    }
};
