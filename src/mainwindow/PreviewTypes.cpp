/*
 * Sorts file names into previewed documents and pictures by looking up the lower-cased extension
 * in fixed lists, which are built on first use.
 */
#include "PreviewTypes.h"

#include <QStringList>

QString gAppPreviewExtensionOf(const QString &name)
{
    // Without a dot lastIndexOf gives -1, so mid(0) keeps the whole name: a file called "TXT"
    // counts as a document.
    return name.mid(name.lastIndexOf(QLatin1Char('.')) + 1).toLower();
}

bool gAppIsPreviewedDocument(const QString &name)
{
    static const QStringList extensions =
        QStringLiteral("xls/xlsb/xlsm/xlsx/pot/potm/potx/pps/ppsm/ppsx/ppt/pptm/pptx/doc/docm/docx/dot/dotm/dotx/"
                       "txt/log/java/jsp")
            .split(QLatin1Char('/'));
    return extensions.contains(gAppPreviewExtensionOf(name));
}

bool gAppIsPreviewedPicture(const QString &name)
{
    static const QStringList extensions = QStringLiteral("jpg/png/bmp/ioc/jpeg/gif").split(QLatin1Char('/'));
    return extensions.contains(gAppPreviewExtensionOf(name));
}
