/*
 * Merges two sorted sources, the walk's files and the new folders' files, into hand-overs in item
 * path order. What takeNext() returns has left the sources, so a file is handed over once.
 */
#include "UploadBatches.h"

#include "NewItemTree.h"

#include <utility>

namespace {

// Files go to the upload syncer this many at a time, its first ones too, and more once it
// holds this many fewer than a batch.
constexpr int kMostFilesPerHandOver = 50;

} // namespace

UploadBatches::UploadBatches(int batchSize)
    : _batchSize(qMax(1, batchSize))
{
}

void UploadBatches::reset(FSNodeMap files, NewFileList newFiles)
{
    _files = std::move(files);
    _newFiles = std::move(newFiles);
}

void UploadBatches::clear()
{
    _files.clear();
    _newFiles.clear();
}

FSNodeMap UploadBatches::takeFirstStep(const NewItemTree &tree)
{
    return takeNext(step(), tree);
}

bool UploadBatches::topUpWanted(int heldCount) const
{
    // With a batch of 100 the step is 25, so more is wanted once the syncer holds 75 or fewer.
    return !isEmpty() && _batchSize - heldCount >= step();
}

FSNodeMap UploadBatches::takeTopUp(int heldCount, const NewItemTree &tree)
{
    return takeNext(qMin(_batchSize - heldCount, step()), tree);
}

int UploadBatches::step() const
{
    // A batch of 100 gives 25, one of 400 is capped at 50, and one of 3 gives 0, raised to 1 so
    // that a hand-over still makes progress.
    return qBound(1, _batchSize / 4, kMostFilesPerHandOver);
}

FSNodeMap UploadBatches::takeNext(int count, const NewItemTree &tree)
{
    FSNodeMap batch;
    auto node = _files.begin();
    QString fileItemPath;
    while (batch.size() < count && (node != _files.end() || !_newFiles.isEmpty())) {
        // A null path means the first new file's path is not built yet; it is kept while files of
        // the walk go before it.
        if (!_newFiles.isEmpty() && fileItemPath.isNull())
            fileItemPath = _newFiles.itemPath(_newFiles.first(), tree);
        if (_newFiles.isEmpty() || (node != _files.end() && node.key() < fileItemPath)) {
            batch.insert(node.key(), node.value());
            node = _files.erase(node);
        } else {
            batch.insert(fileItemPath, _newFiles.node(_newFiles.first(), tree));
            _newFiles.takeFirst();
            fileItemPath = QString();
        }
    }
    return batch;
}
