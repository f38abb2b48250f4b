/*
 * Feeds bytes to an OpenSSL MD5 context and turns the final digest into hex.
 */
#include "Md5Stream.h"

#include <openssl/evp.h>

void Md5Stream::Free::operator()(evp_md_ctx_st *context) const
{
    EVP_MD_CTX_free(context);
}

Md5Stream::Md5Stream()
    : _context(EVP_MD_CTX_new())
{
    if (_context)
        EVP_DigestInit_ex(_context.get(), EVP_md5(), nullptr);
}

Md5Stream::~Md5Stream() = default;

void Md5Stream::addData(const char *data, qint64 size)
{
    if (_context && size > 0)
        EVP_DigestUpdate(_context.get(), data, size_t(size));
}

QByteArray Md5Stream::hexResult()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // Finalizing ends the context, so all data must be added before this one call. A context that
    // could not be allocated gives an empty result.
    if (!_context || EVP_DigestFinal_ex(_context.get(), digest, &length) != 1)
        return QByteArray();
    return QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex();
}
