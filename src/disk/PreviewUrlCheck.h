#pragma once

#include <QString>

class QUrl;

// Whether a preview page may be loaded: an http or https address on the configured server's
// host (any port). serverHost is "host:port" or "host". The page comes from the server's
// answer, so an address elsewhere (another host, "file:", "javascript:") is refused.
bool gAppIsAllowedPreviewUrl(const QUrl &url, const QString &serverHost);
