#pragma once

#include <QString>

// The files the window previews rather than opens: documents in the online preview, pictures
// in the picture view. By the text after a name's last "." (the whole name without one),
// ignoring case.
QString gAppPreviewExtensionOf(const QString &name);
bool gAppIsPreviewedDocument(const QString &name);
bool gAppIsPreviewedPicture(const QString &name);
