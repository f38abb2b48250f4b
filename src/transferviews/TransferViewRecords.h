#pragma once

#include <QMetaType>
#include <QPixmap>
#include <QString>

// Which of the three transfer lists a model or delegate serves.
enum TransferListType { UploadList = 0, DownloadList = 1, HistoryList = 2 };

// The name cell of a transfer row: the name, the line under it and the file's icon.
struct tag_TransferName
{
    QString name;
    QString detail;
    QPixmap icon;
};

// The finished-time cell of a history row: the direction's icon and the time text.
struct tag_FinishedRecord
{
    QPixmap icon;
    QString time;
};

Q_DECLARE_METATYPE(tag_TransferName)
Q_DECLARE_METATYPE(tag_FinishedRecord)

// Registers both records by name; later calls do nothing.
void gAppRegisterTransferViewTypes();
