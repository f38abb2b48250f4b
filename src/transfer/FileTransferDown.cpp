#include "FileTransferDown.h"

#include "ChecksumGenerateThread.h"
#include "EmptyBlockResponseHandler.h"
#include "FSNode.h"
#include "FileChunkResponseHandler.h"
#include "FileSystemInfo.h"
#include "FileTransferTask.h"
#include "HTTPMethods.h"
#include "JSONResponseHandler.h"
#include "LocalFileFailure.h"
#include "StagingFileFlush.h"
#include "TransferSyncHooks.h"
#include "UserDatabase.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace {

const int kStoreNotPolicy = 8;
const QString kBadArguments = QStringLiteral("非法的参数");
const QString kOpenFailed = QStringLiteral("打开文件失败");
const QString kBadBlock = QStringLiteral("服务器返回的数据块与请求的范围不符");
const QString kChecksumMismatch = QStringLiteral("下载的文件校验失败，请重新下载");
const QString kNoDownloadUrl = QStringLiteral("服务器没有返回下载地址");
const QString kSeekFailed = QStringLiteral("写入文件失败");
const int kMaxSeekRetries = 3;
// The resume state is stored at least this often while blocks arrive, and after this many
// blocks: what a crash loses is at most that much to fetch again.
const qint64 kStoreIntervalMs = 1000;
// A one-block file up to this size gives its slot back when its block arrives, before it is
// written and hashed.
const qint64 kSettledOnArrivalBytes = 256 * 1024;
const int kBlocksPerStore = 16;
// The server's results for a file, and for a folder, it does not hold.
const int kNoSuchFile = 402;
const int kNoSuchFolder = 601;

QString field(const char *name)
{
    return QString::fromLatin1(name);
}

} // namespace

const QString FileTransferDown::NoSpaceText = QStringLiteral("磁盘空间不足");

FileTransferDown::FileTransferDown(bool computeChecksum)
    : _computeChecksum(computeChecksum)
{
    _keepCacheFile = 1;
}

FileTransferDown::~FileTransferDown()
{
    _writer.reset();
    _flush.reset();
    // A complete staging file that nobody needs any more goes. An incomplete one, one whose
    // transfer failed after its last block, and a verified one its owner has not placed
    // (or could not) are kept for the next run, which goes on from them.
    if (_state != Failed && !_keepStagingFile && _confirmedBytes == _fileSize && !_localPath.isEmpty())
        QFile::remove(_localPath);
}

bool FileTransferDown::execute()
{
    if (isTerminated())
        return true;
    if (_rid.isEmpty() || _localPath.isEmpty()) {
        reportFailure(-1, kBadArguments);
        return false;
    }
    if (_state != Running) {
        takeStoredBlockList();
        takeStagingFileAsFound();
        if (!hasRoomForTheRest()) {
            failDownload(NoSpaceError, NoSpaceText);
            return false;
        }
    }
    // A staging file that cannot be opened fails the download once the writer says so. A
    // placed one is never opened for writing.
    if (!_stagingPlaced && (_state != Running || !_writer))
        openWriter();
    _transferredBytes = _confirmedBytes;
    return FileTransfer::execute();
}

void FileTransferDown::openWriter()
{
    dropWriter();
    const int run = _writeRun;
    _writer = std::make_unique<StagingFileWriter>(
        _localPath, _fileSize, BlockSize, _received, _computeChecksum, this,
        [this, run](const StagingFileWriter::Result &result) { blockWritten(run, result); });
    _writer->setBeforeWrite(_beforeBlockWrite);
    _writer->open();
}

// Waits for the block being written, if any; what was handed over and not written yet is
// dropped, and every result still on its way is ignored.
void FileTransferDown::dropWriter()
{
    _failureAfterWrites.reset();
    _writer.reset();
    ++_writeRun;
    _blocksBeingWritten.clear();
    _leadingMd5.clear();
    _hashEnded = false;
    _writeFailedInRun = false;
}

void FileTransferDown::closeFile()
{
    dropWriter();
    FileTransfer::closeFile();
}

UserDatabase &FileTransferDown::database()
{
    if (!_database)
        _database = std::make_unique<UserDatabase>();
    return *_database;
}

bool FileTransferDown::stop()
{
    // A verified download waits only for the server's acknowledgement, which puts it in
    // place: there is nothing left to pause.
    if (isTerminated())
        return false;
    _downloadPhase = 0;
    ++_checksumRun;
    storeResumeState();
    dropWriter();
    return FileTransfer::stop();
}

// The stored list may repeat a block, or name one this file does not have (a list of another
// version): each block of this file counts once, in the order it was stored.
void FileTransferDown::takeStoredBlockList()
{
    const int count = blockCount();
    _received = QBitArray(count);
    QStringList kept;
    kept.reserve(_doneBlocks.size());
    for (const QString &entry : qAsConst(_doneBlocks)) {
        bool isNumber = false;
        const int block = entry.toInt(&isNumber);
        if (!isNumber || block < 0 || block >= count || _received.testBit(block))
            continue;
        _received.setBit(block);
        kept.append(QString::number(block));
    }
    _doneBlocks = kept;
    _firstMissing = 0;
    while (_firstMissing < count && _received.testBit(_firstMissing))
        ++_firstMissing;
}

// A resume goes on from the staging file only as its recorded blocks left it. One that has
// another name was placed at its target before a kill, and may have been edited there since:
// every block counts as in, and it is verified and ended without a byte written into it (a
// mismatch ends the download failed, leaving the file as the user has it). One that is gone,
// or shorter than its recorded blocks reach (moved away by a rename its row never recorded),
// starts over from nothing: its recorded blocks are not there.
void FileTransferDown::takeStagingFileAsFound()
{
    struct stat info;
    const bool exists = ::stat(QFile::encodeName(_localPath).constData(), &info) == 0 && S_ISREG(info.st_mode);
    _stagingPlaced = exists && info.st_nlink > 1;
    if (_stagingPlaced) {
        qDebug() << "the staging file of" << _rid << "is placed already: it is only verified";
        _received.fill(true);
        _firstMissing = _received.size();
        _doneBlocks.clear();
        for (int block = 0; block < _received.size(); ++block)
            _doneBlocks.append(QString::number(block));
        _confirmedBytes = _fileSize;
        // A placed file that fails its check is the user's now: nothing is fetched into its place.
        _fetchedAgainAfterMismatch = true;
        return;
    }
    if (_doneBlocks.isEmpty())
        return;
    int lastBlock = 0;
    for (const QString &block : qAsConst(_doneBlocks))
        lastBlock = qMax(lastBlock, block.toInt());
    const qint64 recordedEnd = qMin(_fileSize, (qint64(lastBlock) + 1) * BlockSize);
    if (exists && info.st_size >= recordedEnd && info.st_size <= _fileSize)
        return;
    qDebug() << "the staging file of" << _rid << "is not as its" << _doneBlocks.size()
             << "recorded blocks left it: the download starts over";
    discardStagingFile();
}

bool FileTransferDown::hasRoomForTheRest() const
{
    const qint64 rest = _fileSize - _confirmedBytes;
    if (rest <= 0)
        return true;
    const QString folder = FileSystemInfo::nearestExisting(QFileInfo(_localPath).absolutePath());
    const qint64 available = folder.isEmpty() ? -1 : FileSystemInfo::bytesAvailable(folder);
    if (available >= 0 && available < rest) {
        qDebug() << "no room for the download of" << _rid << ":" << rest << "bytes to come," << available << "free in"
                 << folder;
        return false;
    }
    // Unknown space is left to the writes, which fail with their reason.
    return true;
}

bool FileTransferDown::isGoneOnServer(const HTTPErrorSP &error)
{
    // Only the server's own word: a transport failure or an HTTP status may carry the same number.
    return error && error->isServerResult() && (error->code() == kNoSuchFile || error->code() == kNoSuchFolder);
}

QString FileTransferDown::downloadInfoPath(const QString &userKey, const QString &rid, int target, int version,
                                          const QString &circleId, bool finished)
{
    const int type = (target == OwnDisk || target == SharedByOther) ? 1 : target;
    QString path = QStringLiteral("/pda/%1/fcommon/%2/get_download_info?type=%3&is_finished=%4")
                       .arg(userKey, rid)
                       .arg(type)
                       .arg(finished ? 1 : 0);
    if (target == SyncFolder || target == OwnDisk)
        path += QStringLiteral("&file_version=%1").arg(version);
    else
        path += QStringLiteral("&file_version=%1&circle_id=%2").arg(version).arg(circleId);
    return path;
}

void FileTransferDown::requestDownloadInfo(bool finished)
{
    const QString path = downloadInfoPath(userKey(), _rid, _type, _version, _circleId, finished);
    HTTPRequest *request = createRequest(path, gHTTPMethodGet, QByteArray(), false);
    request->setCachePolicy(kStoreNotPolicy);
    PendingRequest what;
    what.completing = finished;
    startTracked(request, what);
}

bool FileTransferDown::loadNextPackage()
{
    if (isSyncTransfer()) {
        TransferSyncHooks *hooks = TransferSyncHooks::installed();
        if (!hooks)
            qDebug() << "no sync side: cannot tell whether the sync engine is paused";
        else if (hooks->isSyncPaused())
            return true;
    }
    if (_downloadPhase == 0) {
        if (_fileSize != 0 && _confirmedBytes == _fileSize && !_serverChecksum.isEmpty()) {
            // Everything was received before, and the MD5 of this version is known (kept
            // with the task, or listed with the version): it is verified before it counts
            // as done.
            _downloadPhase = 1;
            allBytesIn();
        } else {
            // Asked as well when every block came in before but nothing names what this
            // version hashes to: the answer does.
            requestDownloadInfo(false);
        }
        return true;
    }
    if (_downloadPhase != 1)
        return true;
    if (_fileSize == 0) {
        if (!_blocksInFlight.contains(0) && _confirmedBytes == 0 && pendingCount() == 0)
            getFileContents(0, 0);
        return true;
    }
    const int count = blockCount();
    for (int i = _firstMissing; i < count; ++i) {
        if (_state == Paused)
            return false;
        if (isReceived(i) || _blocksInFlight.contains(i) || _blocksBeingWritten.contains(i))
            continue;
        // Two blocks stay in flight while the writer keeps up; blocks it has not written yet
        // wait in memory, no more than a few of them.
        if (_blocksInFlight.size() >= _maxParallelBlocks || _blocksBeingWritten.size() > _maxParallelBlocks)
            return true;
        const qint64 from = qint64(i) * BlockSize;
        getFileContents(from, qMin(from + BlockSize, _fileSize) - 1);
    }
    return true;
}

void FileTransferDown::getFileContents(qint64 from, qint64 to)
{
    const int n = int(from / BlockSize);
    _blocksInFlight.append(n);
    qDebug().noquote().nospace() << "rid:" << _rid << ", n:" << n;
    const QString url = _downloadUrl + QStringLiteral("&block_num=") + QString::number(n);
    HTTPRequest *request = createRequest(url, gHTTPMethodGet, QByteArray(), false);
    if (_fileSize == 0)
        request->responseHandler = HTTPResponseHandlerSP(new EmptyBlockResponseHandler);
    else
        request->responseHandler = HTTPResponseHandlerSP(new FileChunkResponseHandler);
    request->setRawHeader(QStringLiteral("Range"), QStringLiteral("bytes=%1-%2").arg(from).arg(to));
    request->setCachePolicy(kStoreNotPolicy);
    request->setTransfer(true);
    PendingRequest what;
    what.block = n;
    what.from = from;
    what.to = to;
    startTracked(request, what);
}

void FileTransferDown::requestDidDownloadData(const HTTPRequestSP &request)
{
    if (!request->isTransfer())
        return;
    raiseTransferred(qMin(_fileSize, _confirmedBytes + request->bytesReceived()));
}

void FileTransferDown::requestDidFinishLoad(const HTTPRequestSP &request)
{
    PendingRequest asked;
    if (!takePending(request, &asked))
        return;
    if (asked.block >= 0) {
        if (_state != Paused)
            handleBlock(request, asked);
        return;
    }
    if (asked.completing) {
        if (_downloadPhase == 2) {
            _acknowledged = true;
            endOnceOnDisk();
        }
        return;
    }
    const auto *json = qobject_cast<const JSONResponseHandler *>(request->responseHandler.data());
    if (!json || json->json().type() != QVariant::Map || _state != Running)
        return;
    const QVariantMap reply = json->json().toMap();
    _downloadUrl = reply.value(field("download_url")).toString();
    if (_downloadUrl.isEmpty()) {
        failDownload(-1, kNoDownloadUrl);
        return;
    }
    _detailsAnswered = true;
    takeServerChecksum(reply.value(field("file_md5")).toString());
    _downloadPhase = 1;
    _blocksInFlight.clear();
    if (_fileSize != 0 && _confirmedBytes == _fileSize) {
        // Everything was received before: it is verified before it counts as done.
        allBytesIn();
        return;
    }
    loadNextPackage();
}

void FileTransferDown::takeServerChecksum(const QString &md5)
{
    if (md5.isEmpty())
        return;
    _serverChecksum = md5.toLower();
    // Kept with the task's resume state, or in the sync record that the progress row is written
    // from when the download ends unplaced, so that a resumed download knows what its file must
    // hash to before it asks.
    if (FileTransferTask *task = taskRecord()) {
        if (task->file_md5 != _serverChecksum) {
            task->file_md5 = _serverChecksum;
            _resumeStateChanged = true;
        }
    } else if (FSNode *node = syncRecord()) {
        node->file_checksum = _serverChecksum;
    }
}

void FileTransferDown::handleBlock(const HTTPRequestSP &request, const PendingRequest &asked)
{
    _blocksInFlight.removeAll(asked.block);
    if (_fileSize == 0) {
        allBytesIn();
        return;
    }
    const auto *chunk = qobject_cast<const FileChunkResponseHandler *>(request->responseHandler.data());
    if (!chunk)
        return;
    const qint64 start = chunk->rangeStart();
    const qint64 end = chunk->rangeEnd();
    const QByteArray bytes = chunk->responseData();
    // The block must land exactly where it was asked for: a reply for another range, or
    // one whose body is not as long as its range, would put bytes in the wrong place.
    if (start != asked.from || end != asked.to || bytes.size() != end - start + 1
        || chunk->rangeTotal() != _fileSize) {
        qDebug() << "block" << asked.block << "asked" << asked.from << asked.to << "got" << start << end << "/"
                 << chunk->rangeTotal() << "with" << bytes.size() << "bytes";
        failDownload(HTTPErrorInvalidRange, kBadBlock);
        return;
    }
    if (isReceived(asked.block) || _blocksBeingWritten.contains(asked.block)) {
        // A repeated answer: its bytes are in already and count once.
        loadNextPackage();
        return;
    }
    if (!_writer) {
        failDownload(-1, kSeekFailed);
        return;
    }
    // Written on the writer's thread; the next block is asked for meanwhile, so the network
    // does not wait for the disk.
    _blocksBeingWritten.append(asked.block);
    _writer->write(asked.block, start, bytes);
    // A small file of one block moves nothing more over the network once it is here: its
    // slot may go to the next file while it is written and hashed.
    if (blockCount() == 1 && _fileSize <= kSettledOnArrivalBytes)
        emitBytesSettled();
    loadNextPackage();
}

// A block is recorded (and its bytes counted) only once it is in the staging file.
void FileTransferDown::blockWritten(int run, const StagingFileWriter::Result &result)
{
    // An earlier run's result: its blocks were forgotten when it ended (dropWriter).
    if (run != _writeRun)
        return;
    if (result.outcome == StagingFileWriter::Result::OpenFailed) {
        qDebug().noquote() << "cannot open" << _localPath << ":" << result.errorText;
        _blocksBeingWritten.clear();
        _failureAfterWrites.reset();
        if (_state == Running)
            failDownload(-1, kOpenFailed);
        return;
    }
    if (_failureAfterWrites) {
        endFailingRun(result);
        return;
    }
    if (_state != Running) {
        _blocksBeingWritten.removeAll(result.block);
        return;
    }
    if (result.outcome == StagingFileWriter::Result::Hashed) {
        _hashEnded = true;
        _leadingMd5 = result.fileMd5;
        if (_fileSize > 0 && _confirmedBytes >= _fileSize)
            verifyWholeFile();
        return;
    }
    _blocksBeingWritten.removeAll(result.block);
    if (result.outcome == StagingFileWriter::Result::SeekFailed) {
        qDebug() << "File not seeked successfull ";
        _writeFailedInRun = true;
        // Asked again a few times, not for ever: a staging file that cannot be positioned
        // (a device, a vanished disk) would otherwise be fetched endlessly.
        if (++_seekRetries > kMaxSeekRetries) {
            failDownload(int(result.error), kSeekFailed);
            return;
        }
        getFileContents(result.from, result.from + result.size - 1);
        return;
    }
    if (result.outcome == StagingFileWriter::Result::WriteFailed) {
        failWrite(result);
        return;
    }
    _seekRetries = 0;
    if (!result.fileMd5.isEmpty()) {
        // The block was the whole file, hashed as it was written.
        _hashEnded = true;
        _leadingMd5 = result.fileMd5;
    }
    if (isReceived(result.block)) {
        loadNextPackage(); // in already: counted once
        return;
    }
    _confirmedBytes += result.size;
    raiseTransferred(_confirmedBytes);
    recordBlock(result.block);
    if (_confirmedBytes >= _fileSize) {
        allBytesIn();
        return;
    }
    emit fullPackgeTransferred(key());
    loadNextPackage();
}

// The run has failed and waits only for the blocks it handed to the writer: each one written
// is recorded, and the failure is told once none is left.
void FileTransferDown::endFailingRun(const StagingFileWriter::Result &result)
{
    if (result.outcome == StagingFileWriter::Result::Hashed)
        return;
    _blocksBeingWritten.removeAll(result.block);
    if (result.outcome == StagingFileWriter::Result::Written && !isReceived(result.block)) {
        _confirmedBytes += result.size;
        raiseTransferred(_confirmedBytes);
        recordBlock(result.block);
    }
    if (!_blocksBeingWritten.isEmpty())
        return;
    const HTTPErrorSP error = _failureAfterWrites;
    _failureAfterWrites.reset();
    failDownload(error);
}

void FileTransferDown::failWrite(const StagingFileWriter::Result &result)
{
    qDebug().noquote() << "writing" << _localPath << "failed after" << result.bytesWritten << "of" << result.size
                       << "bytes:" << result.error << result.errorText;
    if (result.error == QFileDevice::ResourceError)
        failDownload(NoSpaceError, NoSpaceText);
    else if (result.error == QFileDevice::NoError)
        failDownload(-1, kSeekFailed);
    else
        failDownload(int(result.error), gAppLocalFileFailureText(result.error, result.systemError));
}

void FileTransferDown::recordBlock(int block)
{
    if (isReceived(block))
        return;
    if (block >= 0 && block < _received.size())
        _received.setBit(block);
    while (_firstMissing < _received.size() && _received.testBit(_firstMissing))
        ++_firstMissing;
    _doneBlocks.append(QString::number(block));
    _resumeStateChanged = true;
    ++_unstoredBlocks;
    if (_unstoredBlocks >= kBlocksPerStore || !_sinceStored.isValid() || _sinceStored.elapsed() >= kStoreIntervalMs)
        storeResumeState();
}

// One write of the whole resume state, in the stored "block_list" form the queues read back.
void FileTransferDown::storeResumeState()
{
    if (!_resumeStateChanged)
        return;
    _resumeStateChanged = false;
    _unstoredBlocks = 0;
    _sinceStored.start();
    const QString joined = _doneBlocks.join(QLatin1Char(','));
    if (FSNode *node = syncRecord()) {
        if (!handOverSyncProgress(joined))
            database().setBlockList(_rid, joined, _confirmedBytes, Running);
        node->file_transferred = _confirmedBytes;
        node->block_list = joined;
        if (TransferSyncHooks *hooks = TransferSyncHooks::installed())
            hooks->syncItemChanged(*node);
        else
            qDebug() << "no sync relay: progress of" << _rid << "not shown now";
    } else if (FileTransferTask *task = taskRecord()) {
        task->file_transferred = _confirmedBytes;
        task->block_list = joined;
        if (!handOverSyncProgress(joined))
            database().updateTransferTask(*task);
    }
}

void FileTransferDown::allBytesIn()
{
    // Stored before the download can count as done: a crash from here on resumes at the
    // check of the whole file, not at its blocks.
    storeResumeState();
    if (!_computeChecksum) {
        closeFile();
        stopTick();
        _state = Done;
        _downloadPhase = 2;
        flushStagingFile();
        requestDownloadInfo(true);
        return;
    }
    if (_fileSize == 0)
        _leadingMd5 = QString::fromLatin1(QCryptographicHash::hash(QByteArray(), QCryptographicHash::Md5).toHex());
    else if (_leadingMd5.isEmpty() && !_hashEnded && !_writeFailedInRun && _writer && _writer->hashesLeadingBytes())
        return; // every block is written; the writer's MD5 of them is on its way
    verifyWholeFile();
}

// Every block is in the staging file: its MD5, from the writer or read anew, decides.
void FileTransferDown::verifyWholeFile()
{
    const QString leadingMd5 = _writeFailedInRun ? QString() : _leadingMd5;
    closeFile();
    if (!leadingMd5.isEmpty()) {
        checksum(leadingMd5);
        return;
    }
    const int run = ++_checksumRun;
    auto *thread = new ChecksumGenerateThread(_localPath);
    connect(thread, &ChecksumGenerateThread::checksum, this, [this, run](const QString &md5) {
        if (run == _checksumRun && _state == Running)
            checksum(md5);
    });
    thread->start(QThread::InheritPriority);
}

void FileTransferDown::checksum(const QString &md5)
{
    stopTick();
    _checksum = md5;
    if (_serverChecksum.isEmpty()) {
        qDebug() << "the server named no MD5 for" << _rid << ": the download is taken unverified";
    } else if (md5.isEmpty() || md5.compare(_serverChecksum, Qt::CaseInsensitive) != 0) {
        if (!md5.isEmpty() && !_detailsAnswered) {
            // Checked against the MD5 its record kept, which a row written by an earlier
            // release may name for another version: the server's download details decide
            // before the file is fetched again.
            qDebug() << "MD5 of the resumed download of" << _rid << "is" << md5 << ", its record's is"
                     << _serverChecksum << ": the server is asked";
            _downloadPhase = 0;
            requestDownloadInfo(false);
            return;
        }
        qDebug() << "MD5 of the download of" << _rid << "is" << md5 << ", the server's is" << _serverChecksum;
        discardStagingFile();
        // A block spoilt on disk or on the way is fetched again, once: a second mismatch
        // means the server's bytes and its MD5 disagree, which no further attempt mends.
        if (!_fetchedAgainAfterMismatch) {
            fetchEverythingAgain();
            return;
        }
        failDownload(-1, kChecksumMismatch);
        return;
    }
    _state = Done;
    _downloadPhase = 2;
    // Only the acknowledgement is still to come: the next file takes this one's slot first,
    // so that its question does not wait behind this acknowledgement.
    emitBytesSettled();
    flushStagingFile();
    requestDownloadInfo(true);
}

// The verified bytes go to the disk while the acknowledgement is on its way: the download is
// done, and may take its final name, once both are there.
void FileTransferDown::flushStagingFile()
{
    _acknowledged = false;
    _onDisk = false;
    const int run = ++_flushRun;
    _flush = std::make_unique<StagingFileFlush>(_localPath, this, [this, run](bool flushed, const QString &error) {
        if (run != _flushRun || _state != Done)
            return;
        if (!flushed) {
            // Bytes the disk may not hold are fetched again, never placed.
            qWarning().noquote() << "the download of" << _rid << "did not reach the disk:" << error;
            discardStagingFile();
            failDownload(-1, kSeekFailed);
            return;
        }
        _onDisk = true;
        endOnceOnDisk();
    });
}

void FileTransferDown::endOnceOnDisk()
{
    if (_acknowledged && _onDisk && _state == Done)
        emitTransferEvent(DoneEvent);
}

void FileTransferDown::fetchEverythingAgain()
{
    _fetchedAgainAfterMismatch = true;
    // The cleared block list is stored first: a crash from here on starts over, never
    // continues from the blocks that failed the check.
    storeResumeState();
    _blocksInFlight.clear();
    openWriter();
    startTick();
    if (_downloadUrl.isEmpty()) {
        // Checked without asking: the address comes with the download details, whose MD5
        // then decides.
        _downloadPhase = 0;
        requestDownloadInfo(false);
        return;
    }
    _downloadPhase = 1;
    loadNextPackage();
}

void FileTransferDown::discardStagingFile()
{
    closeFile();
    QFile::remove(_localPath);
    _doneBlocks.clear();
    _received.fill(false);
    _firstMissing = 0;
    _resumeStateChanged = true;
    _confirmedBytes = 0;
    _transferredBytes = 0;
    if (FileTransferTask *task = taskRecord()) {
        task->file_transferred = 0;
        task->block_list.clear();
    } else if (FSNode *node = syncRecord()) {
        node->file_transferred = 0;
        node->block_list.clear();
    }
}

void FileTransferDown::failDownload(int code, const QString &message)
{
    failDownload(HTTPErrorSP::create(code, message));
}

void FileTransferDown::failDownload(const HTTPErrorSP &error)
{
    stopTick();
    cancelRequestsInFlight(true);
    _blocksInFlight.clear();
    closeFile();
    _state = Failed;
    // The blocks that arrived whole stay: the next attempt continues from them.
    storeResumeState();
    // Whoever hears of the failure may let go of this transfer at once. It is told from the
    // event loop, never from inside one of the transfer's own calls (its write lock held,
    // its members still to be touched), and the queued call holds the transfer until it
    // has returned. A transfer nobody owns stays silent.
    const FileTransferSP self = sharedFromThis();
    if (!self)
        return;
    QMetaObject::invokeMethod(
        this,
        [self, error] { static_cast<FileTransferDown *>(self.data())->emitTransferEvent(FailedEvent, false, error); },
        Qt::QueuedConnection);
}

void FileTransferDown::requestDidFailLoad(const HTTPRequestSP &request, const HTTPErrorSP &error)
{
    if (!takePending(request))
        return;
    if (_state == Paused)
        return;
    if (_state == Running && _writer && !_blocksBeingWritten.isEmpty()) {
        // The blocks that arrived whole are on their way to the staging file: they are kept
        // (the next attempt continues from them), and the failure is told once they are in.
        stopTick();
        cancelRequestsInFlight(true);
        _blocksInFlight.clear();
        if (!_failureAfterWrites)
            _failureAfterWrites = error;
        return;
    }
    failDownload(error);
}

void FileTransferDown::requestDidCancelLoad(const HTTPRequestSP &request)
{
    if (!takePending(request))
        return;
    stopTick();
    closeFile();
    if (_state == Running) {
        _state = Cancelled;
        cancelRequestsInFlight(true);
        emitTransferEvent(CancelledEvent, false);
    }
}
