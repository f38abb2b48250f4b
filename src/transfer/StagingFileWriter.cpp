#include "StagingFileWriter.h"

#include <QMetaObject>

StagingFileWriter::StagingFileWriter(const QString &path, qint64 fileSize, qint64 blockSize, const QBitArray &onDisk,
                                     bool hashing, QObject *receiver, ResultHandler handler)
    : _fileSize(fileSize)
    , _blockSize(blockSize)
    , _file(path)
    , _receiver(receiver)
    , _handler(std::move(handler))
    , _onDisk(onDisk)
    // The leading bytes can only line up from block 0: when an earlier run wrote it, the
    // finished file is hashed whole instead.
    , _hashing(hashing && !(onDisk.size() > 0 && onDisk.testBit(0)))
{
}

StagingFileWriter::~StagingFileWriter()
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _stopping = true;
        _jobs.clear();
    }
    _wake.notify_one();
    if (_thread.joinable())
        _thread.join();
    _file.close();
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
    _thread = std::thread([this] { run(); });
    return true;
}

void StagingFileWriter::write(int block, qint64 from, const QByteArray &bytes)
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _jobs.push_back(Job{block, from, bytes});
    }
    _wake.notify_one();
}

void StagingFileWriter::run()
{
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(_mutex);
            _wake.wait(lock, [this] { return _stopping || !_jobs.empty(); });
            if (_stopping)
                return;
            job = std::move(_jobs.front());
            _jobs.pop_front();
        }
        const Result result = writeOne(job);
        // Delivered through the receiver's event loop; dropped with the receiver.
        const ResultHandler handler = _handler;
        QMetaObject::invokeMethod(_receiver, [handler, result] { handler(result); }, Qt::QueuedConnection);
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
        return result;
    }
    if (job.block >= 0 && job.block < _onDisk.size())
        _onDisk.setBit(job.block);
    hashFrom(job.block, bytes, &result);
    return result;
}

void StagingFileWriter::hashFrom(int block, const QByteArray &bytes, Result *result)
{
    if (!_hashing || block * _blockSize != _hashedBytes)
        return;
    _leadingHash.addData(bytes);
    _hashedBytes += bytes.size();
    // Blocks that arrived ahead of this one (or that an earlier run wrote) are on disk.
    for (int next = block + 1; _hashedBytes < _fileSize && next < _onDisk.size() && _onDisk.testBit(next); ++next) {
        if (!_file.seek(_hashedBytes)) {
            _hashing = false;
            return;
        }
        const QByteArray later = _file.read(qMin(_blockSize, _fileSize - _hashedBytes));
        if (later.isEmpty()) {
            _hashing = false;
            return;
        }
        _leadingHash.addData(later);
        _hashedBytes += later.size();
    }
    if (_hashedBytes == _fileSize)
        result->fileMd5 = QString::fromLatin1(_leadingHash.result().toHex());
}
