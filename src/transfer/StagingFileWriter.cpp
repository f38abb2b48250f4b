#include "StagingFileWriter.h"

#include <QMetaObject>

namespace {
// Blocks written and waiting to be hashed: the writes wait for the hash beyond this, so a
// disk faster than the hash cannot pile up blocks in memory.
const size_t kHashBacklog = 4;
} // namespace

StagingFileWriter::StagingFileWriter(const QString &path, qint64 fileSize, qint64 blockSize, const QBitArray &onDisk,
                                     bool hashing, QObject *receiver, ResultHandler handler)
    : _fileSize(fileSize)
    , _blockSize(blockSize)
    , _file(path)
    , _receiver(receiver)
    , _handler(std::move(handler))
    // The leading bytes can only line up from block 0: when an earlier run wrote it, the
    // finished file is hashed whole instead.
    , _hashing(hashing && fileSize > 0 && !(onDisk.size() > 0 && onDisk.testBit(0)))
    , _onDisk(onDisk)
    , _readBack(path)
{
    _onDisk.resize(int((fileSize + blockSize - 1) / qMax<qint64>(blockSize, 1)));
    _handed = _onDisk;
}

StagingFileWriter::~StagingFileWriter()
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _stopping = true;
        _jobs.clear();
        _toHash.clear();
    }
    _wake.notify_all();
    if (_writeThread.joinable())
        _writeThread.join();
    if (_hashThread.joinable())
        _hashThread.join();
    _file.close();
    _readBack.close();
}

bool StagingFileWriter::open()
{
    // Read-write without truncation, and not in append mode: each block is written at its
    // own offset, in whatever order the blocks arrive. Unbuffered: a write the disk cuts
    // short is seen at once, with its reason.
    if (!_file.open(QIODevice::ReadWrite | QIODevice::Unbuffered)) {
        _openError = _file.errorString();
        return false;
    }
    _hashRunning = _hashing;
    _writeThread = std::thread([this] { runWrites(); });
    if (_hashing)
        _hashThread = std::thread([this] { runHashes(); });
    return true;
}

void StagingFileWriter::write(int block, qint64 from, const QByteArray &bytes)
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        Job job{block, from, bytes};
        if (_hashRunning && block >= 0 && block < _handed.size()) {
            _handed.setBit(block);
            while (_firstNotHanded < _handed.size() && _handed.testBit(_firstNotHanded))
                ++_firstNotHanded;
            // Every block before it has come: the hash takes it now (the bytes are shared).
            job.hashedFromMemory = block < _firstNotHanded;
            if (job.hashedFromMemory)
                _toHash.push_back(job);
        }
        _jobs.push_back(std::move(job));
    }
    _wake.notify_all();
}

void StagingFileWriter::post(const Result &result)
{
    // Delivered through the receiver's event loop; dropped with the receiver.
    const ResultHandler handler = _handler;
    QMetaObject::invokeMethod(_receiver, [handler, result] { handler(result); }, Qt::QueuedConnection);
}

void StagingFileWriter::runWrites()
{
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(_mutex);
            _wake.wait(lock, [this] { return _stopping || (!_jobs.empty() && _toHash.size() <= kHashBacklog); });
            if (_stopping)
                return;
            job = std::move(_jobs.front());
            _jobs.pop_front();
        }
        const Result result = writeOne(job);
        // A block handed over early joins the MD5 once it is on disk (the bytes are shared,
        // not copied).
        if (result.outcome == Result::Written && !job.hashedFromMemory) {
            std::lock_guard<std::mutex> lock(_mutex);
            if (_hashRunning)
                _toHash.push_back(std::move(job));
        }
        _wake.notify_all();
        post(result);
    }
}

StagingFileWriter::Result StagingFileWriter::writeOne(const Job &job)
{
    Result result;
    result.block = job.block;
    result.from = job.from;
    result.size = job.bytes.size();
    if (_beforeWrite)
        _beforeWrite(job.block);
    if (!_file.seek(job.from)) {
        result.outcome = Result::SeekFailed;
        result.error = _file.error();
        result.errorText = _file.errorString();
        return result;
    }
    // A write that the disk cuts short (full part-way) reports no error of its own: the rest
    // is written again, and that write fails with the system's reason.
    const QByteArray &bytes = job.bytes;
    qint64 written = 0;
    while (written < bytes.size()) {
        const qint64 count = _file.write(bytes.constData() + written, bytes.size() - written);
        if (count <= 0)
            break;
        written += count;
    }
    result.bytesWritten = written;
    if (written != bytes.size()) {
        result.outcome = Result::WriteFailed;
        result.error = _file.error();
        result.errorText = _file.errorString();
    }
    return result;
}

void StagingFileWriter::runHashes()
{
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(_mutex);
            _wake.wait(lock, [this] { return _stopping || !_toHash.empty(); });
            if (_stopping)
                return;
            job = std::move(_toHash.front());
            _toHash.pop_front();
        }
        _wake.notify_all(); // the writes may go on
        const bool goesOn = job.hashedFromMemory ? hashFromMemory(job.block, job.bytes)
                                                 : hashFrom(job.block, job.bytes);
        if (!goesOn || _hashedBytes == _fileSize) {
            {
                std::lock_guard<std::mutex> lock(_mutex);
                _hashRunning = false;
                _toHash.clear();
            }
            _waitingInMemory.clear();
            _wake.notify_all();
            Result result;
            result.outcome = Result::Hashed;
            if (goesOn)
                result.fileMd5 = QString::fromLatin1(_leadingHash.hexResult());
            post(result);
            return;
        }
    }
}

bool StagingFileWriter::hashFrom(int block, const QByteArray &bytes)
{
    const qint64 offset = block * _blockSize;
    if (offset < _hashedBytes)
        return true; // a block asked for again: hashed already
    if (offset > _hashedBytes) {
        // Written early: read back when the blocks before it are in, not held in memory.
        if (block < _onDisk.size())
            _onDisk.setBit(block);
        return true;
    }
    _leadingHash.addData(bytes);
    _hashedBytes += bytes.size();
    // Then what lines up behind it: blocks handed over from memory, blocks written early, and
    // blocks an earlier run wrote.
    for (int next = block + 1; _hashedBytes < _fileSize && !_stopping; ++next) {
        const auto waiting = _waitingInMemory.find(next);
        if (waiting != _waitingInMemory.end()) {
            _leadingHash.addData(waiting->second);
            _hashedBytes += waiting->second.size();
            _waitingInMemory.erase(waiting);
            continue;
        }
        if (next >= _onDisk.size() || !_onDisk.testBit(next))
            break;
        if (!_readBack.isOpen() && !_readBack.open(QIODevice::ReadOnly))
            return false;
        const qint64 size = qMin(_blockSize, _fileSize - _hashedBytes);
        if (!_readBack.seek(_hashedBytes))
            return false;
        const QByteArray later = _readBack.read(size);
        if (later.size() != size)
            return false;
        _leadingHash.addData(later);
        _hashedBytes += later.size();
    }
    return true;
}

bool StagingFileWriter::hashFromMemory(int block, const QByteArray &bytes)
{
    const qint64 offset = block * _blockSize;
    if (offset > _hashedBytes) {
        // A block before it is still on its way to the disk: it waits here for that one.
        _waitingInMemory.emplace(block, bytes);
        return true;
    }
    return hashFrom(block, bytes);
}
