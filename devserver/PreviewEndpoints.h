#pragma once

#include "DevServerContext.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QString>

class DevCall;
class DevRouter;
struct DevFile;

// Previews of files, as the preview window shows them in its web view. The web view sends no
// Auth, so the signed question hands out a one-time address on the server's own host:
//   GET /pda/{uid}/preview/{rid}/url?type=1|2&version=0|N
//       -> {preview_url: "http://<host>/preview/page/<token>"}: a token of 32 hex digits,
//          good for one fetch within two minutes, of version N (0 the current one);
//          {preview_url: ""} for a file of a type without a preview, and while the admin
//          path's delay runs (as a server still converting the file answers)
//   GET /preview/page/{token}  (no Auth) -> text/html: the file's name and, for a text
//       type, its text (the first 256 KiB), for an office document or PDF its size and
//       version; every name and text escaped; a small script marks that scripts ran. An
//       unknown, used or expired token gets a page saying "预览已失效" (HTTP 200: the view
//       shows whatever page it gets)
// Test set-up (admin path, see AdminEndpoints.h for its rules):
//   /admin/preview {empty_for_ms}  preview addresses are "" until that many ms from now (0 ends it)
// Refusals: 4003 a file the user reads but may not preview (a circle's right "file_prev"),
// 4004 no such file or version, or one he may not read.
class PreviewEndpoints
{
public:
    explicit PreviewEndpoints(DevServerContext &context);
    void registerRoutes(DevRouter &router);

private:
    struct Ticket
    {
        qint64 fileId = 0;
        int version = 0;
        QDeadlineTimer expiry;
    };

    void previewUrl(DevCall &call);
    void page(DevCall &call);
    void setEmptyFor(DevCall &call);
    QString newToken(const Ticket &ticket);
    QByteArray pageOf(const DevFile &file, int version);

    DevServerContext &_context;
    // Endpoints run one at a time (DevServer's dispatch lock), so these need no lock of their own.
    QHash<QString, Ticket> _tickets;
    QDeadlineTimer _emptyUntil;
};
