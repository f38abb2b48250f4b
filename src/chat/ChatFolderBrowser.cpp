/*
 * Opens the chat file browser through the window registry by its kind name alone, so this code
 * needs no header of the window's class. The window's preview signal reaches the caller's function
 * through a relay object that exists only while the browser runs.
 */
#include "ChatFolderBrowser.h"

#include "BaseDialog.h"
#include "WindowRegistry.h"

#include <QDebug>
#include <QObject>
#include <QWidget>

namespace {

const char kBrowserKind[] = "ViewChatFileDialog";

// Hands the browser's preview requests, which its class names only by signature, to the caller.
class PreviewRelay : public QObject
{
    Q_OBJECT
public:
    explicit PreviewRelay(std::function<void(QString, QString, qint64, bool)> onPreview)
        : _onPreview(std::move(onPreview))
    {
    }

public slots:
    void relay(const QString &fileId, const QString &name, qint64 size, bool noCircle)
    {
        // Calling an empty std::function throws, so a caller without a preview handler is simply
        // not told.
        if (_onPreview)
            _onPreview(fileId, name, size, noCircle);
    }

private:
    std::function<void(QString, QString, qint64, bool)> _onPreview;
};

} // namespace

bool gAppRunChatFolderBrowser(const QStringList &info, const QVariantMap &attachment,
                              const std::function<void(QString, QString, qint64, bool)> &onPreview)
{
    const QString kind = QString::fromLatin1(kBrowserKind);
    if (!WindowRegistry::isRegistered(kind)) {
        qWarning().noquote() << "no chat file browser in this build: folder" << info.value(2) << "not shown";
        return false;
    }
    BaseDialog::closeDialog(kind);
    // On the stack: the relay must outlive the run call below, and its destruction on return also
    // ends the connection.
    PreviewRelay relay(onPreview);
    const QVariantMap arguments{{QStringLiteral("info"), info}, {QStringLiteral("attachment"), attachment}};
    return WindowRegistry::run(kind, arguments, [&relay](QWidget *window) {
        // Only a QWidget is known here, so the connection goes by signature text and can fail only
        // at run time. A failure is logged, and the browser runs without previews.
        if (!QObject::connect(window, SIGNAL(previewFile(QString, QString, qint64, bool)), &relay,
                              SLOT(relay(QString, QString, qint64, bool))))
            qWarning() << "the chat file browser has no previewFile signal: its previews go nowhere";
    });
}

#include "ChatFolderBrowser.moc"
