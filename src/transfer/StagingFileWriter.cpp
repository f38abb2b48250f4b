#include "StagingFileWriter.h"

#include "DiskFlush.h"
#include "StagingFileFlush.h"
#include "ThreadName.h"

#include <QMetaObject>
#include <QThread>
#include <QThreadPool>
#include <cerrno>

#if defined(__SANITIZE_THREAD__)
#define VEK_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VEK_THREAD_SANITIZER 1
#endif
#endif
#ifdef VEK_THREAD_SANITIZER
#include <sanitizer/tsan_interface.h>
#endif

namespace {
// Blocks written and waiting to be hashed: the writes wait for the hash beyond this, so a
// disk faster than the hash cannot pile up blocks in memory.
const size_t kHashBacklog = 4;
// A file of one block up to this size is hashed by the write strand right after its write:
// waking a second thread for it costs more than the hash. A larger one is hashed while it is
// written.
const qint64 kHashOnWriteBytes = 512 * 1024;
// Files of at least this many blocks have their page cache warmed ahead of the writes, by at
// most this many blocks beyond the highest one handed over.
const int kWarmFromBlocks = 8;
const int kWarmAheadBlocks = 8;
// A flush of the file is started after this many bytes are written since the last one.
const qint64 kFlushAheadBytes = 16 * 1024 * 1024;
// Idle threads of the pool end after this long.
const int kIdleThreadMs = 60 * 1000;

// The threads every writer's strands run on, made once and kept for the process's life
// (never destroyed: a strand may still be giving its thread back while the process ends).
// No strand waits for another one, so a busy pool only delays work, never stops it.
QThreadPool &strandPool()
{
    static QThreadPool *const pool = [] {
        auto *made = new QThreadPool;
        made->setMaxThreadCount(qMax(4, QThread::idealThreadCount()));
        made->setExpiryTimeout(kIdleThreadMs);
        return made;
    }();
    return *pool;
}

// A strand of a writer as the pool runs it. Everything done before the start comes before the
// strand: QThreadPool takes and hands out its work under one lock of its own. Qt is not
// instrumented, so a ThreadSanitizer build is told of that lock here (the pool stands for
// it), before the strand reads anything; without it, a strand's first look at its writer
// would show as a race, and a suppression broad enough to hide it would hide the strands'
// real races as well.
//
// The pool's thread takes the strand's name while it runs it, so that top -H and a profiler
// show which of a download's strands is busy.
class Strand : public QRunnable
{
public:
    Strand(const char *name, std::function<void()> work)
        : _name(name)
        , _work(std::move(work))
    {
    }

    void run() override
    {
#ifdef VEK_THREAD_SANITIZER
        __tsan_acquire(&strandPool());
#endif
        ThreadName::setCurrent(_name);
        _work();
    }

private:
    const char *const _name;
    const std::function<void()> _work;
};

void startStrand(const char *name, std::function<void()> work)
{
    // The pool owns the strand (autoDelete) and deletes it once it has run.
    auto *strand = new Strand(name, std::move(work));
    QThreadPool &pool = strandPool();
#ifdef VEK_THREAD_SANITIZER
    __tsan_release(&pool);
#endif
    pool.start(strand);
}
} // namespace

StagingFileWriter::StagingFileWriter(const QString &path, qint64 fileSize, qint64 blockSize, const QBitArray &onDisk,
                                     bool hashing, QObject *receiver, ResultHandler handler)
    : _fileSize(fileSize)
    , _blockSize(blockSize)
    , _blockCount(int((fileSize + blockSize - 1) / qMax<qint64>(blockSize, 1)))
    , _path(path)
    , _file(path)
    , _receiver(receiver)
    , _handler(std::move(handler))
    // The leading bytes can only line up from block 0: when an earlier run wrote it, the
    // finished file is hashed whole instead.
    , _hashing(hashing && fileSize > 0 && !(onDisk.size() > 0 && onDisk.testBit(0)))
    , _hashOnWrite(_hashing && fileSize <= qMin(blockSize, kHashOnWriteBytes))
    , _onDisk(onDisk)
    , _readBack(path)
{
    // Two bit arrays of their own, shared with nobody: the hash strand sets bits of _onDisk
    // without the lock, the hand-over those of _handed under it, and a buffer shared behind
    // the arrays would be copied by one thread while the other writes it.
    _onDisk.resize(_blockCount);
    _onDisk.detach();
    _handed = _onDisk;
    _handed.detach();
}

StagingFileWriter::~StagingFileWriter()
{
    {
        std::unique_lock<std::mutex> lock(_mutex);
        _stopping = true;
        _jobs.clear();
        _toHash.clear();
        // Only a strand that is under way is waited for: a write in the middle ends first.
        _strandEnded.wait(lock, [this] { return !_writeStrand && !_hashStrand && !_warmStrand; });
    }
    _file.close();
    _readBack.close();
}

void StagingFileWriter::open()
{
    std::lock_guard<std::mutex> lock(_mutex);
    _hashRunning = _hashing && !_hashOnWrite;
    _openPending = true;
    scheduleLocked();
}

void StagingFileWriter::scheduleLocked()
{
    if (_stopping && !_openPending)
        return;
    const bool writes = !_stopping && !_openFailed && !_jobs.empty() && _toHash.size() <= kHashBacklog;
    if (!_writeStrand && (_openPending || writes)) {
        _writeStrand = true;
        startStrand("vek-dl-write", [this] { runWrites(); });
    }
    if (!_hashStrand && !_stopping && _hashRunning && !_toHash.empty()) {
        _hashStrand = true;
        startStrand("vek-dl-hash", [this] { runHashes(); });
    }
    if (!_warmStrand && !_stopping && _warming && nextBlockToWarmLocked() >= 0) {
        _warmStrand = true;
        startStrand("vek-dl-warm", [this] { runWarming(); });
    }
}

void StagingFileWriter::write(int block, qint64 from, const QByteArray &bytes)
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        Job job{block, from, bytes};
        _highestHanded = qMax(_highestHanded, block);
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
        scheduleLocked();
    }
}

void StagingFileWriter::post(const Result &result)
{
    // Delivered through the receiver's event loop; dropped with the receiver.
    const ResultHandler handler = _handler;
    QMetaObject::invokeMethod(_receiver, [handler, result] { handler(result); }, Qt::QueuedConnection);
}

// The write strand: the blocks in the order they were handed over, while the hash keeps up.
void StagingFileWriter::runWrites()
{
    bool opening = false;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        std::swap(opening, _openPending);
    }
    // Read-write without truncation, and not in append mode: each block is written at its
    // own offset, in whatever order the blocks arrive. Unbuffered: a write the disk cuts
    // short is seen at once, with its reason.
    if (opening && !_file.open(QIODevice::ReadWrite | QIODevice::Unbuffered)) {
        Result result;
        result.outcome = Result::OpenFailed;
        result.error = _file.error();
        result.errorText = _file.errorString();
        {
            std::lock_guard<std::mutex> lock(_mutex);
            _openFailed = true;
            _jobs.clear();
        }
        post(result);
    }
    // Sized up front for the warming strand: the blocks to come read as holes then. The size
    // takes no room on disk; a disk that is full still fails the write of a block, with its
    // reason. A file that cannot be sized is written without warming.
    if (opening && !_openFailed && _blockCount >= kWarmFromBlocks
        && (_file.size() >= _fileSize || _file.resize(_fileSize))) {
        std::lock_guard<std::mutex> lock(_mutex);
        _warming = true;
        scheduleLocked();
    }
    for (;;) {
        Job job;
        {
            std::lock_guard<std::mutex> lock(_mutex);
            if (_stopping || _openFailed || _jobs.empty() || _toHash.size() > kHashBacklog) {
                // Started again by the next block, or by the hash as it catches up.
                _writeStrand = false;
                _strandEnded.notify_all();
                return;
            }
            job = std::move(_jobs.front());
            _jobs.pop_front();
        }
        Result result = writeOne(job);
        if (result.outcome == Result::Written)
            flushAheadAfter(result.size);
        if (_hashOnWrite && result.outcome == Result::Written && job.from == 0 && job.bytes.size() == _fileSize)
            result.fileMd5 = md5Of(job.bytes);
        {
            std::lock_guard<std::mutex> lock(_mutex);
            // A block handed over early joins the MD5 once it is on disk (the bytes are
            // shared, not copied).
            if (result.outcome == Result::Written && !job.hashedFromMemory && _hashRunning)
                _toHash.push_back(std::move(job));
            scheduleLocked();
        }
        // Posted while the strand still counts as running: the writer (and so the receiver)
        // outlives it.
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
        result.systemError = errno;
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
        errno = 0;
        const qint64 count = _file.write(bytes.constData() + written, bytes.size() - written);
        if (count <= 0) {
            result.systemError = errno;
            break;
        }
        written += count;
    }
    result.bytesWritten = written;
    if (written != bytes.size()) {
        result.outcome = Result::WriteFailed;
        result.error = _file.error();
        result.errorText = _file.errorString();
        return result;
    }
    // On its way to the disk while the next blocks come: the flush after the last one then
    // waits for little more than that one.
    gAppStartWriteBack(_file.handle(), job.from, written);
    return result;
}

void StagingFileWriter::flushAheadAfter(qint64 bytes)
{
    _writtenSinceFlushAhead += bytes;
    if (_writtenSinceFlushAhead >= kFlushAheadBytes && StagingFileFlush::flushAhead(_path))
        _writtenSinceFlushAhead = 0;
}

Md5Stream &StagingFileWriter::leadingHash()
{
    if (!_leadingHash)
        _leadingHash = std::make_unique<Md5Stream>();
    return *_leadingHash;
}

QString StagingFileWriter::md5Of(const QByteArray &bytes)
{
    Md5Stream hash;
    hash.addData(bytes);
    return QString::fromLatin1(hash.hexResult());
}

// The hash strand: the blocks as they line up, until the whole file is in the MD5.
void StagingFileWriter::runHashes()
{
    for (;;) {
        Job job;
        {
            std::lock_guard<std::mutex> lock(_mutex);
            if (_stopping || _toHash.empty() || !_hashRunning) {
                _hashStrand = false;
                _strandEnded.notify_all();
                return;
            }
            job = std::move(_toHash.front());
            _toHash.pop_front();
            scheduleLocked(); // the writes may go on
        }
        const bool goesOn = job.hashedFromMemory ? hashFromMemory(job.block, job.bytes)
                                                 : hashFrom(job.block, job.bytes);
        if (!goesOn || _hashedBytes == _fileSize) {
            _waitingInMemory.clear();
            Result result;
            result.outcome = Result::Hashed;
            if (goesOn)
                result.fileMd5 = QString::fromLatin1(leadingHash().hexResult());
            post(result);
            std::lock_guard<std::mutex> lock(_mutex);
            _hashRunning = false;
            _toHash.clear();
            scheduleLocked(); // writes held back for the hash go on
            _hashStrand = false;
            _strandEnded.notify_all();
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
        if (block < _blockCount)
            _onDisk.setBit(block);
        return true;
    }
    leadingHash().addData(bytes);
    _hashedBytes += bytes.size();
    // Then what lines up behind it: blocks handed over from memory, blocks written early, and
    // blocks an earlier run wrote.
    for (int next = block + 1; _hashedBytes < _fileSize && !_stopping; ++next) {
        const auto waiting = _waitingInMemory.find(next);
        if (waiting != _waitingInMemory.end()) {
            leadingHash().addData(waiting->second);
            _hashedBytes += waiting->second.size();
            _waitingInMemory.erase(waiting);
            continue;
        }
        if (next >= _blockCount || !_onDisk.testBit(next))
            break;
        if (!_readBack.isOpen() && !_readBack.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            return false;
        const qint64 size = qMin(_blockSize, _fileSize - _hashedBytes);
        if (!_readBack.seek(_hashedBytes))
            return false;
        if (_readBackBuffer.size() < size)
            _readBackBuffer.resize(int(size));
        if (_readBack.read(_readBackBuffer.data(), size) != size)
            return false;
        leadingHash().addData(_readBackBuffer.constData(), size);
        _hashedBytes += size;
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

int StagingFileWriter::nextBlockToWarmLocked() const
{
    const int limit = qMin(_highestHanded + kWarmAheadBlocks, _blockCount - 1);
    // Blocks handed over, and those an earlier run wrote, are in the page cache or on their way.
    for (int block = qMax(_nextToWarm, _highestHanded + 1); block <= limit; ++block) {
        if (!_handed.testBit(block))
            return block;
    }
    return -1;
}

// The warming strand: reads the blocks still to come, a few ahead of the writes, and drops
// the bytes; what it leaves is their pages in the cache.
void StagingFileWriter::runWarming()
{
    QFile file(_path);
    const bool readable = file.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    if (readable && _warmBuffer.size() < _blockSize)
        _warmBuffer.resize(int(_blockSize));
    for (;;) {
        int block = -1;
        {
            std::lock_guard<std::mutex> lock(_mutex);
            block = readable && !_stopping ? nextBlockToWarmLocked() : -1;
            if (block < 0) {
                // Started again by the next block handed over.
                if (!readable)
                    _warming = false;
                _warmStrand = false;
                _strandEnded.notify_all();
                return;
            }
            _nextToWarm = block + 1;
        }
        // A read that fails only leaves the write to make the pages itself.
        if (file.seek(block * _blockSize))
            file.read(_warmBuffer.data(), _warmBuffer.size());
    }
}
