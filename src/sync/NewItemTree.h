#pragma once

#include "FSNode.h"

#include <QHash>
#include <QString>
#include <QUuid>
#include <QVector>

#include <array>
#include <functional>

// The content of the new folders one walk found, in a compact form: a first walk of a sync
// folder finds every item new, and a record per item with its full path, its texts and two
// child maps (FSNode) took some 700 bytes per file. Here an item keeps its name (relative to
// its folder, in one shared buffer), its id, size, time, checksum and stamp as numbers, about
// 110 bytes; the items of one folder lie next to each other, its folders first, each part in
// the order of the names. An item becomes an FSNode only where a consumer takes it, one
// folder at a time.
//
// A plain value: copies share the data until one side adds to it. The walker builds it on
// its thread; the run reads it on the GUI thread afterwards.
class NewItemTree
{
public:
    // An item as the walker found it, for addFolder.
    struct Item
    {
        QString name;
        QUuid id;
        bool isDir = false;
        quint32 lastModified = 0;
        // Files: the settled size and checksum, and the file as that read found it.
        qint64 size = 0;
        QString checksum;
        LocalItemStamp stamp;
        // Folders: their content (addFolder), -1 for none.
        int content = -1;
    };

    // Stores the items of one folder; the handle of its content, valid in this tree (and its
    // copies) only. The items' own content must have been added before.
    int addFolder(QVector<Item> items);
    // The content of a new folder the walk reports itself (in its added set).
    void setContentOf(const QString &itemPath, int content);
    // The tree is complete: the room its arrays grew into beyond their items goes.
    void squeeze();
    // The content of a reported new folder; -1 when the tree holds none for it.
    int contentOf(const QString &itemPath) const { return _reported.value(itemPath, -1); }

    // The items of a content: the folders [dirsBegin, dirsEnd), the files [dirsEnd, end).
    int dirsBegin(int content) const { return int(_folders.at(content).first); }
    int dirsEnd(int content) const { return int(_folders.at(content).first + _folders.at(content).dirs); }
    int end(int content) const { return int(_folders.at(content).first + _folders.at(content).size); }
    bool hasItems(int content) const { return content >= 0 && _folders.at(content).size > 0; }

    QString name(int item) const { return nameView(item).toString(); }
    QStringView nameView(int item) const;
    QUuid id(int item) const { return _items.at(item).id; }
    bool isDir(int item) const { return _items.at(item).content >= 0; }
    quint32 lastModified(int item) const { return _items.at(item).lastModified; }
    // The content of a folder item.
    int content(int item) const { return _items.at(item).content; }
    // The item as the sync records keep it, at folderItemPath's "\" name, without content.
    FSNode node(int item, const QString &folderItemPath) const;

    // Called for each item of a content and of its folders' content, with the item path of
    // the item's folder; false ends the walk (forEachItem's result is then false).
    using Visit = std::function<bool(int item, const QString &folderItemPath)>;
    // In the order the walk's records went: a folder's files, then each of its folders
    // followed by that folder's content. folderItemPath: the item path of content's folder.
    bool forEachItem(int content, const QString &folderItemPath, const Visit &visit) const;

private:
    struct Record
    {
        QUuid id;
        qint64 size = 0;
        quint32 nameAt = 0;
        quint32 nameSize = 0;
        quint32 lastModified = 0;
        qint32 content = -1; // folders: their content; files: -1
        bool hasMd5 = false; // the checksum is 32 lower-case hex digits, kept as bytes
        std::array<uchar, 16> md5{};
        // The stamp of the file as it was read (its size is the record's); inode 0: none.
        quint64 stampInode = 0;
        qint64 stampWriteNs = 0;
        qint64 stampChangeNs = 0;
    };
    struct Folder
    {
        quint32 first = 0;
        quint32 dirs = 0;
        quint32 size = 0;
    };

    QVector<Record> _items;
    QVector<Folder> _folders;
    QString _names;
    // The checksums of files that are not kept as bytes, by item.
    QHash<int, QString> _otherChecksums;
    QHash<QString, int> _reported;
};
