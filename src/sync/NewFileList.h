#pragma once

#include "FSNode.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

class NewItemTree;

// The new files of new folders' content on their way to the upload step: a first sync holds
// every file of the sync folder here at once. A file is its item in the run's NewItemTree,
// the folder it lies in and the server ids the run found for it, some 30 bytes, where an
// entry of a map by item path took about 200 and stayed scattered over the heap while the
// upload ran. The files are kept in the order of their item paths (QString's order) and taken
// from the front; the last one taken lets go of the whole list.
class NewFileList
{
public:
    struct File
    {
        int item = -1;
        int folder = -1; // the addFolder handle of the folder it lies in
        QString rid;
        QString prid; // shared with the files of the same folder
    };

    // A folder whose files are added next; the handle for their File::folder.
    int addFolder(const QString &folderItemPath);
    void add(const File &file) { _files.append(file); }
    // Once every file is added: puts them in item path order; of files with one path, the one
    // added last stays.
    void sort(const NewItemTree &tree);
    // Keeps, in order, the files keep returns true for; keep may change a file's server ids.
    void filter(const std::function<bool(File &file)> &keep);

    bool isEmpty() const { return _next >= _files.size(); }
    int size() const { return _files.size() - _next; }
    const File *begin() const { return _files.constData() + _next; }
    const File *end() const { return _files.constData() + _files.size(); }
    const File &first() const { return _files.at(_next); }
    void takeFirst();
    void clear();

    QString itemPath(const File &file, const NewItemTree &tree) const;
    // The file as the sync records keep it, with its server ids.
    FSNode node(const File &file, const NewItemTree &tree) const;

private:
    QStringList _folders;
    QVector<File> _files;
    int _next = 0;
};
