#pragma once

#include <QList>
#include <QMetaType>
#include <QPixmap>
#include <QString>
#include <QVariantList>

// One cloud item (file or folder) picked in a file list, by value: the file lists fill it
// from their selection, the commands, dialogs and the thumbnail fetcher take it as it is.
struct tag_SELECTEDITEM
{
    QString id;       // server id
    QString folderId; // folder whose listing holds the item; empty at the root of a disk
    QString circleId; // disk of the item, "-1" for the user's own disk
    bool isDir = false;
    qint64 size = 0;
    QString name; // display name, trimmed; a file's with its extension
    QString checksum; // MD5 as the server listed it, trimmed
    uint version = 0;
    QString localDir; // local folder a download of the item goes to
    QPixmap thumbnail;
    int row = 0; // row in the model it was selected from
    QString sharerId;
    QString sharerName;
    QVariantList permissions; // maps whose "code" names one right
};

Q_DECLARE_METATYPE(tag_SELECTEDITEM)
Q_DECLARE_METATYPE(QList<tag_SELECTEDITEM>)
