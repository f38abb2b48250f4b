#pragma once

#include <QByteArray>

#include <memory>

struct evp_md_ctx_st;

// The MD5 of a stream of bytes through OpenSSL's digest, whose assembly runs ~15 % faster
// here than QCryptographicHash's portable C: a large download's MD5 is taken in one stream
// as its blocks line up, and that stream is what bounds the download's speed; every file the
// walker or an upload hashes goes through it too (gAppFileChecksum). Same digest, same hex
// text as QCryptographicHash.
class Md5Stream
{
public:
    Md5Stream();
    ~Md5Stream();
    Md5Stream(const Md5Stream &) = delete;
    Md5Stream &operator=(const Md5Stream &) = delete;

    void addData(const char *data, qint64 size);
    void addData(const QByteArray &bytes) { addData(bytes.constData(), bytes.size()); }
    // The digest of everything added, in lowercase hex; the stream is finished then.
    QByteArray hexResult();

private:
    struct Free
    {
        void operator()(evp_md_ctx_st *context) const;
    };
    std::unique_ptr<evp_md_ctx_st, Free> _context;
};
