#pragma once

#include "ProtocolClient.h"

#include <QList>
#include <QString>

// Many files through reference clients (ProtocolClient), several at once: each client runs
// on a thread of its own and takes the next file as soon as it is done with one, as the
// slots of the client's transfer queue do. Timed from the first request to the last answer.
namespace ProtocolReference {

struct Upload
{
    QString localPath;
    QString folderId;
    RemoteFile stored; // filled by the upload
};

struct Download
{
    RemoteFile file;
    QString localPath;
};

struct Outcome
{
    bool ok = false;
    qint64 ms = 0;
    qint64 requests = 0;
    QString error; // the first failure
};

Outcome uploadAll(const ProtocolAccount &account, QList<Upload> &uploads, int clients);
Outcome downloadAll(const ProtocolAccount &account, const QList<Download> &downloads, int clients);

} // namespace ProtocolReference
