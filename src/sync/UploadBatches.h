#pragma once

#include "FSNode.h"
#include "NewFileList.h"

class NewItemTree;

// The files of a sync run's upload step not yet handed to the upload syncer, in item path
// order across the walk's files and the new files of new folders' content, and how many go to
// the syncer at once. The syncer makes a transfer (with its connections and record) for every
// file it is given: tens of thousands of new files go to it at most a batch at a time, so the
// transfers in memory stay bounded. It starts with a step of them; while it runs, it is handed
// more, a step at a time, until it holds about a batch.
//
// A hand-over (a range query, the transfers made, one commit of their rows) holds the GUI
// thread, and the answers of the transfers under way wait behind it: short hand-overs,
// interleaved with those answers, keep the waits short while the syncer still holds about a
// batch. The first transfers start after one such step rather than after a whole batch was
// queued.
class UploadBatches
{
public:
    explicit UploadBatches(int batchSize);

    void setBatchSize(int files) { _batchSize = qMax(1, files); }
    // The step's files: files by item path, and newFiles of the walk's new folders' content.
    void reset(FSNodeMap files, NewFileList newFiles);
    void clear();
    bool isEmpty() const { return _files.isEmpty() && _newFiles.isEmpty(); }
    int size() const { return _files.size() + _newFiles.size(); }
    // New files of the walk's new folders are left: they are items of its NewItemTree.
    bool holdsNewFiles() const { return !_newFiles.isEmpty(); }

    // The first files of a new syncer: a step of them.
    FSNodeMap takeFirstStep(const NewItemTree &tree);
    // Whether a syncer that holds heldCount files has room for at least a step of those left.
    bool topUpWanted(int heldCount) const;
    // The next files for a syncer that holds heldCount: a step, or less where its batch is
    // nearly full.
    FSNodeMap takeTopUp(int heldCount, const NewItemTree &tree);

private:
    int step() const;
    // Takes the next files (at most count, in item path order) out of those left.
    FSNodeMap takeNext(int count, const NewItemTree &tree);

    FSNodeMap _files;
    NewFileList _newFiles;
    int _batchSize;
};
