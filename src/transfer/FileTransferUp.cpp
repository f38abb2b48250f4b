#include "FileTransferUp.h"

#include "FSNode.h"
#include "FileStatus.h"
#include "FileSystemHelpers.h"
#include "FileTransferDown.h"
#include "FileTransferTask.h"
#include "HTTPMethods.h"
#include "JSONResponseHandler.h"
#include "LocalFileFailure.h"
#include "SessionServices.h"
#include "SettledChecksum.h"
#include "SyncNameFilter.h"
#include "TransferSyncHooks.h"
#include "UserDatabase.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <new>
#include <utility>
#include <vector>

namespace {

const int kStoreNotPolicy = 8;
const int kVersionConflict = 501;
const QString kNoSuffix = QStringLiteral("不能上传无后缀文件");
const QString kBadBlockList = QStringLiteral("服务器返回的分块信息无效");
const QString kNothingToSend = QStringLiteral("服务器既未确认文件已上传，也未给出待上传的分块");
const QString kFileChanged = QStringLiteral("文件在上传过程中被修改");
const QString kNotSettled = QStringLiteral("文件正在写入，稍后再同步");
const QString kBadBlockSize = QStringLiteral("服务器给出的分块大小无效（%1 字节，应为 1 至 %2 字节）");
const QString kOverlappingBlocks = QStringLiteral("服务器返回的分块相互重叠");
const QString kRepeatedBlock = QStringLiteral("服务器返回的分块编号重复");
const QString kNoMemory = QStringLiteral("内存不足，无法读取待上传的分块");

QString field(const char *name)
{
    return QString::fromLatin1(name);
}

QVariantMap replyMap(const HTTPRequestSP &request)
{
    const auto *json = qobject_cast<const JSONResponseHandler *>(request->responseHandler.data());
    return json ? json->json().toMap() : QVariantMap();
}

bool hasJsonReply(const HTTPRequestSP &request)
{
    const auto *json = qobject_cast<const JSONResponseHandler *>(request->responseHandler.data());
    return json && json->json().type() == QVariant::Map;
}

} // namespace

FileTransferUp::FileTransferUp()
{
    _phase = PhaseNothingSent;
    _keepCacheFile = 0;
}

FileTransferUp::~FileTransferUp() = default;

quint32 FileTransferUp::localLastModified() const
{
    return quint32(QFileInfo(_localPath).lastModified().toSecsSinceEpoch());
}

bool FileTransferUp::execute()
{
    if (isTerminated())
        return true;
    if (_localPath.isEmpty())
        return false;
    _file.reset();
    _fileName = _remoteName.isEmpty() ? QFileInfo(_localPath).fileName() : _remoteName;
    if (gAppIsWithoutSuffix(_fileName)) {
        reportFailure(-1, kNoSuffix);
        qDebug().noquote() << _localPath + QStringLiteral(" has no suffix");
        return false;
    }
    // One statx, no time zone: a link is sent as what it leads to.
    const FileStatus status = FileStatus::of(QFile::encodeName(_localPath));
    if (!status.isLink() && !status.isFile()) {
        qDebug().noquote() << _localPath + QStringLiteral(" ") + QStringLiteral("文件不存在");
        return false;
    }
    _file = std::make_unique<QFile>(_cachePath.isEmpty() ? _localPath : _cachePath);
    if (!_file->open(QIODevice::ReadOnly)) {
        const int systemError = errno;
        const int code = _file->error();
        qDebug().noquote() << "cannot open" << _file->fileName() << ":" << code << _file->errorString();
        const QString text = gAppLocalFileFailureText(_file->error(), systemError);
        _file.reset();
        reportFailure(code, text);
        return false;
    }
    _opened = LocalItemStamp::ofOpenFile(_file->handle());
    if (_rid.isEmpty()) {
        _rid = QStringLiteral("-1");
    } else {
        // The completing question was out when the upload stopped.
        if (_phase == PhaseComplete)
            _completionUnconfirmed = true;
        _phase = PhaseNothingSent;
        _blocks.clear();
    }
    if (isSyncTransfer())
        return startSyncUpload();
    _fileSize = _file->size();
    const quint32 lastModified = localLastModified();

    // A file changed while the upload was paused starts over, whatever its destination:
    // blocks of two versions must never meet in one server copy.
    bool startOver = _rid == QLatin1String("-1");
    if (!startOver && lastModified != _checksumTime) {
        const QString current = QString::fromLatin1(gAppFileChecksum(_localPath));
        if (current != _checksum) {
            startOver = true;
            _checksum = current;
        }
        _checksumTime = lastModified;
    }
    return startUpload(startOver);
}

bool FileTransferUp::startUpload(bool startOver)
{
    if (startOver) {
        _confirmedBytes = 0;
        _seconds = 0;
        _transferredBytes = 0;
    } else {
        _transferredBytes = _confirmedBytes;
    }
    return FileTransfer::execute();
}

bool FileTransferUp::startSyncUpload()
{
    bool startOver = _rid == QLatin1String("-1");
    // The sync hashes the file when it queues it: the bytes sent are those, or none. A file
    // that is no longer the one read (a resumed upload's, changed while it was paused, or one
    // rewritten since the run hashed it) is read again, and its upload starts over from the
    // first block with the new checksum: blocks of two versions never meet in one server copy.
    if (_checksum.isEmpty() || !isHashedVersion()) {
        const QString sent = _checksum;
        const qint64 sentSize = _fileSize;
        if (!takeSettledChecksum()) {
            failUpload(-1, kNotSettled);
            return false;
        }
        if (!startOver && !sent.isEmpty() && sent != _checksum) {
            _earlierChecksum = sent;
            _earlierSize = sentSize;
        }
        startOver = true;
    }
    // The file opened is the one hashed (a private copy holds its bytes): a write or a copy put
    // in its place between the read and the open leaves it for a later run.
    if (_cachePath.isEmpty() && !_opened.sameItemUnwritten(_hashedStamp)) {
        qDebug().noquote() << "changed since it was hashed, left for a later run:" << _localPath;
        failUpload(-1, kFileChanged);
        return false;
    }
    return startUpload(startOver);
}

bool FileTransferUp::takeSettledChecksum()
{
    const SettledChecksum hashed = SettledChecksum::take(_localPath);
    if (!hashed.isValid()) {
        qDebug().noquote() << "not settled (being written?), left for a later run:" << _localPath;
        return false;
    }
    _checksum = hashed.checksum();
    _checksumTime = hashed.lastModified();
    _fileSize = hashed.size();
    _hashedStamp = hashed.stamp();
    // Every end of the upload reports the facts of this read, whatever path it takes.
    if (FSNode *node = syncRecord()) {
        node->file_checksum = _checksum;
        node->file_size = _fileSize;
        node->last_modified = _checksumTime;
        node->stamp = _hashedStamp;
    }
    return true;
}

bool FileTransferUp::isHashedVersion() const
{
    // A private copy is the syncer's own and holds the hashed bytes.
    if (!isSyncTransfer() || !_cachePath.isEmpty())
        return true;
    return isHashedVersion(_localPath, _hashedStamp);
}

bool FileTransferUp::isOpenedVersion() const
{
    // The open file catches a write in place, even within the second it was hashed in; the
    // path catches a sync upload's file replaced by another one (which the end would refuse).
    return _file && _file->isOpen() && !_opened.isNull()
        && LocalItemStamp::ofOpenFile(_file->handle()).sameItemUnwritten(_opened) && isHashedVersion();
}

bool FileTransferUp::stopUnlessOpenedVersion()
{
    if (isOpenedVersion())
        return true;
    // Every block still to go would be of a version the server's copy cannot be completed
    // with: nothing more is sent, and the blocks in flight are dropped. There is no request
    // that drops an unfinished upload: what came stays with the server until it expires it.
    qDebug().noquote() << "changed while its blocks were sent, stopped and left for a later run:" << _localPath;
    failUpload(-1, kFileChanged);
    return false;
}

bool FileTransferUp::isHashedVersion(const QString &path, const LocalItemStamp &read)
{
    // One statx, following a link as the read did.
    const FileStatus status = FileStatus::following(QFile::encodeName(path));
    return status.isFile() && read.sameItemUnwritten(LocalItemStamp::of(status));
}

QString FileTransferUp::destinationQuery(bool completing)
{
    const bool hashesFirst = _type == SyncFolder || _type == OwnDisk || _type == NewVersion || _type == NewVersion7;
    if (hashesFirst && _checksum.isEmpty())
        _checksum = QString::fromLatin1(gAppFileChecksum(_localPath));
    switch (_type) {
    case SyncFolder: {
        QString folder = _folderId;
        if (folder.isEmpty()) {
            SessionServices *session = SessionServices::installed();
            if (session)
                folder = session->syncDiskId();
            else
                qDebug() << "no session: the sync disk id is not available now";
        }
        return QStringLiteral("&type=%1&folder_id=%2&file_md5=%3&file_version=%4")
            .arg(1).arg(folder, _checksum).arg(_version);
    }
    case OwnDisk:
    case NewVersion:
        return QStringLiteral("&type=%1&folder_id=%2&file_md5=%3&file_version=%4")
            .arg(1).arg(_folderId, _checksum).arg(_version);
    case NewVersion7:
        if (!completing)
            return QStringLiteral("&type=%1&folder_id=%2&file_md5=%3&file_version=").arg(7).arg(_folderId, _checksum);
        return QStringLiteral("&type=%1&folder_id=%2&file_md5=%3&file_version=%4")
            .arg(7).arg(_folderId, _checksum).arg(_version);
    default:
        return QStringLiteral("&type=%1&folder_id=%2&file_md5=%3&circle_id=%4&file_version=%5")
            .arg(_type).arg(_folderId, _checksum, _circleId).arg(_version);
    }
}

void FileTransferUp::requestBlocks(bool completing)
{
    QString path = QStringLiteral("/pda/%1/fcommon/%2/get_super_file_blocks?file_name=%3")
                       .arg(userKey(), _rid, QString::fromLatin1(QUrl::toPercentEncoding(_fileName)));
    path += QStringLiteral("&file_size=%1&upload_type=%3").arg(_fileSize).arg(_uploadType);
    path += destinationQuery(completing);
    HTTPRequest *request = createRequest(path, gHTTPMethodGet, QByteArray(), false);
    request->setCachePolicy(kStoreNotPolicy);
    PendingRequest what;
    what.completing = completing;
    startTracked(request, what);
}

bool FileTransferUp::loadNextPackage()
{
    switch (_phase) {
    case PhaseNothingSent:
    case PhaseQuestion:
    case PhaseQuestionInterrupted:
        requestBlocks(false);
        return true;
    case PhaseComplete:
        return true;
    default:
        break;
    }
    int full = 0;
    for (const QVariant &value : qAsConst(_blocks)) {
        if (_state == Paused)
            return false;
        const QVariantMap entry = value.toMap();
        if (entry.value(field("is_full")).toBool()) {
            ++full;
            continue;
        }
        const int n = entry.value(field("n")).toInt();
        if (_blocksInFlight.contains(n))
            continue;
        if (_blocksInFlight.size() >= _maxParallelBlocks)
            break;
        if (!sendFileContents(entry))
            return false;
    }
    if (full == _blocks.size()) {
        // The server completes the file on this question: a file changed since it was opened
        // (or hashed) may have sent bytes of two versions, and waits for a later run instead.
        if (!stopUnlessOpenedVersion())
            return false;
        _phase = PhaseComplete;
        _confirmedBytes = _fileSize;
        // Only the server's completing answer is still to come: no more bytes move, and the
        // next file takes this one's slot before the completing question goes out.
        emitBytesSettled();
        requestBlocks(true);
    }
    return true;
}

bool FileTransferUp::sendFileContents(const QVariantMap &entry)
{
    const int n = entry.value(field("n")).toInt();
    const qint64 start = entry.value(field("start")).toLongLong();
    const qint64 end = entry.value(field("end")).toLongLong();
    const qint64 uploaded = entry.value(field("uploaded")).toLongLong();
    const qint64 from = start + uploaded;
    // The list was checked when it came (acceptBlockList); a block that the server's answers
    // left not full with nothing left to send would be asked for again and again.
    if (from >= end) {
        qDebug() << "block entry with nothing left to send" << entry;
        failUpload(-1, kBadBlockList);
        return false;
    }
    _blockSize = entry.value(field("block_size")).toLongLong();
    const QString url = _postUrl + QString::number(n);
    const qint64 length = qMin(_blockSize, end - from);

    QByteArray bytes;
    try {
        if (_file->pos() != from && !_file->seek(from)) {
            const int systemError = errno;
            qDebug().noquote() << "cannot seek" << _file->fileName() << ":" << _file->errorString();
            failUpload(_file->error(), gAppLocalFileFailureText(_file->error(), systemError));
            return false;
        }
        bytes = _file->read(length);
    } catch (const std::bad_alloc &) {
        // Nothing was sent and nothing will answer: waiting would wait for ever.
        qDebug().noquote() << "CMemoryException:" << errno;
        failUpload(-1, kNoMemory);
        return false;
    }
    // Looked at after the read, so the bytes about to go are known to be of the version
    // opened; a file shorter than the size taken at the start was changed as well.
    if (bytes.size() != length) {
        failUpload(-1, kFileChanged);
        return false;
    }
    if (!stopUnlessOpenedVersion())
        return false;
    _blocksInFlight.append(n);
    HTTPRequest *request = createRequest(url, gHTTPMethodPost, bytes, true);
    request->setRawHeader(QStringLiteral("Content-Ranges"),
                          QStringLiteral("bytes %1-%2/%3").arg(from).arg(from + length).arg(_fileSize));
    request->setCachePolicy(kStoreNotPolicy);
    PendingRequest what;
    what.block = n;
    what.from = from;
    what.to = from + length;
    startTracked(request, what);
    return true;
}

void FileTransferUp::requestDidStartLoad(const HTTPRequestSP &)
{
    if (_phase == PhaseNothingSent || _phase == PhaseQuestionInterrupted)
        _phase = PhaseQuestion;
    else if (_phase == PhaseListKnown || _phase == PhaseBlockFailed)
        _phase = PhaseBlocks;
}

void FileTransferUp::requestDidUploadData(const HTTPRequestSP &request)
{
    if (_phase != PhaseBlocks)
        return;
    qint64 value = request->bytesSent() + _confirmedBytes;
    // The bar stops short of the end until the server has confirmed the last block.
    if (_fileSize - _confirmedBytes <= _blockSize)
        value = qint64(value * 0.99);
    raiseTransferred(qMin(value, _fileSize));
    reportProgress();
}

void FileTransferUp::requestDidFinishLoad(const HTTPRequestSP &request)
{
    PendingRequest asked;
    if (!takePending(request, &asked))
        return;
    if (_state == Cancelled) {
        emitTransferEvent(CancelledEvent, true);
        return;
    }
    if (_state != Running || !hasJsonReply(request))
        return;
    const QVariantMap reply = replyMap(request);
    if (asked.versionCheck)
        handleServerVersion(reply);
    else if (asked.block >= 0)
        handleBlockAnswer(reply, asked.block);
    else
        handleQuestionAnswer(reply, asked.completing);
}

bool FileTransferUp::divertNewFileAnswer(const QVariantMap &)
{
    return false;
}

bool FileTransferUp::divertNewFileRefusal(const HTTPErrorSP &)
{
    return false;
}

void FileTransferUp::handleQuestionAnswer(const QVariantMap &reply, bool completing)
{
    if (!completing && _rid == QLatin1String("-1") && divertNewFileAnswer(reply))
        return;
    _blocksInFlight.clear();
    _phase = PhaseListKnown;
    FSNode *node = syncRecord();
    bool announced = false;
    if (reply.contains(field("file_version"))) {
        if (reply.value(field("file_version")).toULongLong() != 0) {
            _rid = reply.value(field("file_id")).toString();
            _version = reply.value(field("file_version")).toInt();
            if (node) {
                node->rid = _rid;
                node->file_revision = _version;
            }
        }
    } else if (_rid == QLatin1String("-1") && reply.contains(field("version"))) {
        _rid = reply.value(field("file_id")).toString();
        _version = reply.value(field("version")).toInt();
        if (node) {
            node->rid = _rid;
            node->file_size = reply.value(field("file_size")).toLongLong();
            node->file_revision = _version;
        }
        if (_rid != QLatin1String("-1")) {
            emitRemoteCreated();
            announced = true;
        }
    }
    _postUrl = reply.value(field("post_url")).toString();

    if (reply.value(field("is_uploaded")).toBool()) {
        if (_postUrl.isEmpty())
            qDebug().noquote() << "rid: " << _rid << "post_url: " << _postUrl;
        else if (node && _rid != QLatin1String("-1")) {
            finishSyncUpload();
            qDebug().noquote() << _localPath;
        }
        finishUpload();
        return;
    }
    if (!reply.contains(field("blocks"))) {
        // Neither complete nor a list to work on: waiting would wait for ever.
        failUpload(-1, kNothingToSend);
        return;
    }
    const QVariantList blocks = reply.value(field("blocks")).toList();
    if (!acceptBlockList(blocks))
        return;
    qint64 held = 0;
    bool anyMissing = false;
    for (const QVariant &value : blocks) {
        held += value.toMap().value(field("uploaded")).toLongLong();
        anyMissing = anyMissing || !value.toMap().value(field("is_full")).toBool();
    }
    if (completing && !anyMissing) {
        // Asked to complete, told neither "done" nor what is missing: asking again would
        // get the same answer for ever.
        failUpload(-1, kNothingToSend);
        return;
    }
    // What the server holds is what counts, also after an answer that took blocks back.
    _blocks = blocks;
    _confirmedBytes = qBound<qint64>(0, held, _fileSize);
    loadNextPackage();
    if (_rid != QLatin1String("-1") && !announced)
        emitRemoteCreated();
}

bool FileTransferUp::acceptBlockList(const QVariantList &blocks)
{
    // The list comes from outside and decides what is read and sent: every entry must lie
    // inside the file, none may cover bytes of another, and no block may be larger than the
    // protocol's (a block is read into memory whole).
    QSet<int> numbers;
    std::vector<std::pair<qint64, qint64>> spans;
    spans.reserve(size_t(blocks.size()));
    for (const QVariant &value : blocks) {
        const QVariantMap entry = value.toMap();
        const qint64 blockSize = entry.value(field("block_size")).toLongLong();
        if (blockSize < 1 || blockSize > MaxBlockSize) {
            qDebug() << "block size out of bounds" << entry;
            failUpload(-1, kBadBlockSize.arg(blockSize).arg(MaxBlockSize));
            return false;
        }
        const int n = entry.value(field("n")).toInt();
        const qint64 start = entry.value(field("start")).toLongLong();
        const qint64 end = entry.value(field("end")).toLongLong();
        const qint64 uploaded = entry.value(field("uploaded")).toLongLong();
        if (n < 0 || start < 0 || end < start || end > _fileSize || uploaded < 0 || uploaded > end - start) {
            qDebug() << "unusable block entry" << entry;
            failUpload(-1, kBadBlockList);
            return false;
        }
        if (numbers.contains(n)) {
            // Answers name blocks by number: a second entry of one number is never confirmed.
            qDebug() << "block number listed twice" << entry;
            failUpload(-1, kRepeatedBlock);
            return false;
        }
        numbers.insert(n);
        if (start < end)
            spans.emplace_back(start, end);
    }
    std::sort(spans.begin(), spans.end());
    for (size_t i = 1; i < spans.size(); ++i) {
        if (spans[i].first < spans[i - 1].second) {
            qDebug() << "block entries overlap at" << spans[i].first;
            failUpload(-1, kOverlappingBlocks);
            return false;
        }
    }
    return true;
}

int FileTransferUp::indexOfBlock(int n) const
{
    for (int i = 0; i < _blocks.size(); ++i) {
        if (_blocks.at(i).toMap().value(field("n")).toInt() == n)
            return i;
    }
    return -1;
}

void FileTransferUp::handleBlockAnswer(const QVariantMap &reply, int askedBlock)
{
    _blocksInFlight.removeAll(askedBlock);
    const int index = indexOfBlock(askedBlock);
    bool numberOk = false;
    const int n = reply.value(field("n")).toInt(&numberOk);
    if (!numberOk || n != askedBlock || index < 0) {
        qDebug() << "block answer for" << reply.value(field("n")) << "to the post of block" << askedBlock;
        failUpload(-1, kBadBlockList);
        return;
    }
    QVariantMap entry = _blocks.at(index).toMap();
    const qint64 span = entry.value(field("end")).toLongLong() - entry.value(field("start")).toLongLong();
    const qint64 uploaded = reply.value(field("uploaded")).toLongLong();
    if (uploaded < 0 || uploaded > span) {
        failUpload(-1, kBadBlockList);
        return;
    }
    _confirmedBytes += uploaded - entry.value(field("uploaded")).toLongLong();
    entry.insert(field("is_full"), reply.value(field("is_full")).toBool());
    entry.insert(field("uploaded"), uploaded);
    _blocks[index] = entry;
    int full = 0;
    for (const QVariant &value : qAsConst(_blocks))
        full += value.toMap().value(field("is_full")).toBool() ? 1 : 0;
    qDebug().noquote().nospace() << "rid:" << _rid << ", md5:" << _checksum << ", n:" << n << ", total:" << full;
    // Once every block is in, the bar still waits short of the end for the completing
    // answer: a tick while that question is out would otherwise show a finished file.
    raiseTransferred(_confirmedBytes < _fileSize ? _confirmedBytes : qint64(_fileSize * 0.99));
    storeProgress();
    loadNextPackage();
}

UserDatabase &FileTransferUp::database()
{
    if (!_database)
        _database = std::make_unique<UserDatabase>();
    return *_database;
}

void FileTransferUp::storeProgress()
{
    if (FSNode *node = syncRecord()) {
        if (!handOverSyncProgress(QString()))
            database().setFileTransferred(_rid, _confirmedBytes);
        emit fullPackgeTransferred(key());
        if (TransferSyncHooks *hooks = TransferSyncHooks::installed()) {
            node->file_transferred = _confirmedBytes;
            hooks->syncItemChanged(*node);
        } else {
            qDebug() << "no sync relay: progress of" << _localPath << "not shown now";
        }
    } else if (FileTransferTask *task = taskRecord()) {
        task->file_transferred = _confirmedBytes;
        if (!handOverSyncProgress(QString()))
            database().updateTransferTask(*task);
    }
}

void FileTransferUp::finishUpload()
{
    stopTick();
    _confirmedBytes = _fileSize;
    _transferredBytes = _fileSize;
    _phase = PhaseComplete;
    _state = Done;
    closeFile();
    emitTransferEvent(DoneEvent);
}

void FileTransferUp::finishSyncUpload()
{
    FSNode *node = syncRecord();
    if (!node)
        return;
    // What was hashed and sent, never a later look at the file: a file changed since then
    // differs from its row, and the next walk sends it again.
    node->state = Done;
    node->rid = _rid;
    node->file_revision = _version;
    node->file_size = _fileSize;
    node->file_checksum = _checksum;
    node->last_modified = _checksumTime;
    node->stamp = _hashedStamp;
    node->file_transferred = _confirmedBytes;
    if (_ownerWritesSyncRows)
        return;
    database().updateMetadata(*node);
    database().setFileTransferred(_rid, _confirmedBytes);
}

void FileTransferUp::failUpload(int code, const QString &message)
{
    failUpload(HTTPErrorSP::create(code, message));
}

void FileTransferUp::failUpload(const HTTPErrorSP &error)
{
    stopTick();
    _state = Failed;
    cancelRequestsInFlight(true);
    _blocksInFlight.clear();
    closeFile();
    emitTransferEvent(FailedEvent, false, error);
}

bool FileTransferUp::isOwnCompletionConflict(const HTTPErrorSP &error) const
{
    // A sync upload may resume one whose completing answer an earlier run never heard (a
    // pause, a logout, a killed process): its snapshot row still names the version before.
    // Or an earlier attempt's content, when the file changed before this one resumed it.
    const bool mayBeOwn = _completionUnconfirmed || isSyncTransfer();
    if (!mayBeOwn || !error || error->code() != kVersionConflict || error->version() != _version)
        return false;
    return error->size() == _fileSize || (!_earlierChecksum.isEmpty() && error->size() == _earlierSize);
}

void FileTransferUp::checkServerVersion(const HTTPErrorSP &conflict)
{
    _heldConflict = conflict;
    // Still completing: a pause during the check makes the resume check again.
    _phase = PhaseComplete;
    const int target = _type == CircleDisk || _type == SyncFolder ? _type : int(OwnDisk);
    const QString path = FileTransferDown::downloadInfoPath(userKey(), _rid, target, _version, _circleId, false);
    HTTPRequest *request = createRequest(path, gHTTPMethodGet, QByteArray(), false);
    request->setCachePolicy(kStoreNotPolicy);
    PendingRequest what;
    what.versionCheck = true;
    startTracked(request, what);
}

void FileTransferUp::handleServerVersion(const QVariantMap &reply)
{
    const bool thisFile = !_checksum.isEmpty()
        && reply.value(field("file_md5")).toString().compare(_checksum, Qt::CaseInsensitive) == 0
        && reply.value(field("file_size")).toLongLong() == _fileSize
        && reply.value(field("file_version")).toInt() == _version;
    if (!thisFile) {
        if (isEarlierAttempt(reply))
            sendAsNextVersion();
        else
            failUpload(_heldConflict);
        return;
    }
    qDebug().noquote() << "the server completed" << _localPath << "as version" << _version
                       << "while the answer was dropped by a pause";
    _completionUnconfirmed = false;
    _heldConflict.reset();
    if (syncRecord()) {
        _confirmedBytes = _fileSize;
        finishSyncUpload();
    }
    finishUpload();
}

bool FileTransferUp::isEarlierAttempt(const QVariantMap &reply) const
{
    return !_earlierChecksum.isEmpty()
        && reply.value(field("file_md5")).toString().compare(_earlierChecksum, Qt::CaseInsensitive) == 0
        && reply.value(field("file_size")).toLongLong() == _earlierSize
        && reply.value(field("file_version")).toInt() == _version;
}

void FileTransferUp::sendAsNextVersion()
{
    // The user's earlier content reached the server; the later one is no conflict with it.
    qDebug().noquote() << "the server completed" << _localPath << "as version" << _version
                       << "with the content sent before the file changed; its content now goes up as the next one";
    _earlierChecksum.clear();
    _earlierSize = -1;
    _completionUnconfirmed = false;
    _heldConflict.reset();
    ++_version;
    _phase = PhaseNothingSent;
    _blocks.clear();
    _confirmedBytes = 0;
    _transferredBytes = 0;
    requestBlocks(false);
}

void FileTransferUp::requestDidFailLoad(const HTTPRequestSP &request, const HTTPErrorSP &error)
{
    PendingRequest asked;
    if (!takePending(request, &asked))
        return;
    if (_state != Running)
        return;
    if (asked.versionCheck) {
        // The server could not tell what its version holds: the conflict stands.
        failUpload(_heldConflict);
        return;
    }
    if (asked.block < 0 && isOwnCompletionConflict(error)) {
        checkServerVersion(error);
        return;
    }
    if (asked.block < 0 && !asked.completing && _rid == QLatin1String("-1") && divertNewFileRefusal(error))
        return;
    _state = Failed;
    if (_phase == PhaseQuestion)
        _phase = PhaseQuestionInterrupted;
    else if (_phase == PhaseBlocks)
        _phase = PhaseBlockFailed;
    if (error && error->code() == 509) {
        restartAsNewFile();
        return;
    }
    failUpload(error);
}

void FileTransferUp::restartAsNewFile()
{
    // The server no longer knows the file: it is uploaded again as a new one.
    cancelRequestsInFlight(true);
    _blocksInFlight.clear();
    database().removeMetadataByRid(_rid, false, true);
    database().setFileTransferred2(_rid, 0, Running);
    if (FSNode *node = syncRecord())
        node->file_transferred = 0;
    _rid = QStringLiteral("-1");
    _version = 1;
    _restartedAsNewFile = true;
    _state = Running;
    _confirmedBytes = 0;
    _seconds = 0;
    _transferredBytes = 0;
    _phase = PhaseNothingSent;
    _blocks.clear();
    if (_file)
        _file->seek(0);
    loadNextPackage();
}

void FileTransferUp::requestDidCancelLoad(const HTTPRequestSP &request)
{
    if (!takePending(request))
        return;
    stopTick();
    if (_state == Running) {
        _state = Cancelled;
        close();
        cancelRequestsInFlight(true);
        emitTransferEvent(CancelledEvent, false);
    }
}

void FileTransferUp::close()
{
    if (_phase == PhaseQuestion)
        _phase = PhaseQuestionInterrupted;
    else if (_phase == PhaseBlocks)
        _phase = PhaseQuestion;
}
