#pragma once

#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

class QWidget;

// The windows of later subsystems, opened from the tray, the hot keys and the file manager's
// commands without this library knowing their classes: each subsystem registers a factory
// for its kind (the class name under which the window is found among the open dialogs) and
// the root window asks for a kind with a map of arguments. A kind nobody registered is
// refused with a log line; there is never a stand-in window.
//
// Kinds and the arguments their factories read:
//   "CircleDiskDialog"       the main window. Applied, in this order: "hideShadowTips" (bool),
//                            "page" ("cloudDisk", "taShare", "myShare", "syncDisk" or "chat"),
//                            "conflicts" (bool: the sync page's conflict list),
//                            "showUpDownList" (bool: the transfer panel slides in),
//                            "upDownListIndex" (0 uploads, 1 downloads), "sessionList" (bool:
//                            the chat's recent sessions), "openDiscussion" (a session id),
//                            "reloadRecentSessions" (bool), "capture" (QPixmap: a finished
//                            screen capture, sent only into a chat the window shows)
//   "ShareToDialog"          "rids", "paths" (QStringList each, same order: the file manager), or
//                            "items" (QList<tag_SELECTEDITEM>) and "mode" (int, 1): the main window's selection
//   "SendToCircleDiskDialog" "rids", "paths"
//   "CreateOutChainDialog"   "title", "fileRids", "folderRids"
//   "FileRevisionDialog"     "rid", "kind" (int, 0 from the root window), "circleId" (the
//                            circle whose disk holds the file; "-1", the default, the own disk)
//   "CircleDiskActionFlowDialog" none
//   "PreferenceDialog"       "position" (QPoint), "page" (int: 1 the sync page, 2 the transfer
//                            page; 0 or absent leaves the page); the dialog's
//                            startChangeSyncDir(QString) signal is connected by the caller
//   "LoginDialog"            "versionOnly" (bool), "info" (QVariantMap), "newer", "manual"
//                            (bool): the version offer; "companySwitch" (bool): the choice of
//                            another company of the signed-in account
//   "ScreenShotWidget"       none; shown full screen by the caller, signal
//                            captureScreenSignal(QPixmap)
//   "FileTransferDialogV2"   "tab" (int: 0 uploads, 1 downloads, 2 history)
//   "ViewChatFileDialog"     "info" (QStringList: a folder attachment's descriptor), "attachment"
//                            (QVariantMap); signal previewFile(QString,QString,qint64,bool)
//
// GUI thread only.
class WindowRegistry
{
public:
    // Builds a new window of the kind for the arguments, without a parent.
    using Create = std::function<QWidget *(const QVariantMap &arguments)>;
    // Gives arguments to a window of the kind, new or already open.
    using Apply = std::function<void(QWidget *window, const QVariantMap &arguments)>;

    static void registerKind(const QString &kind, Create create, Apply apply = Apply());
    static void unregisterKind(const QString &kind);
    static bool isRegistered(const QString &kind);

    // Builds a window of the kind, gives it the arguments and runs it modally; returns when
    // it closes. Before it runs, beforeRun may connect to it. False (logged) for a kind
    // nobody registered.
    static bool run(const QString &kind, const QVariantMap &arguments,
                    const std::function<void(QWidget *window)> &beforeRun = {});
    // Builds a window of the kind, gives it the arguments and shows it without waiting for it:
    // the window owns itself and is deleted when it closes (Qt::WA_DeleteOnClose). Before it
    // is shown, beforeShow may connect to it. False (logged) for a kind nobody registered.
    static bool show(const QString &kind, const QVariantMap &arguments,
                     const std::function<void(QWidget *window)> &beforeShow = {});
    // Gives the arguments to the open window of the kind. False when none is open or the
    // kind is not registered (logged).
    static bool applyToOpen(const QString &kind, const QVariantMap &arguments);
    // The window of the kind exists at most once: an open one is restored, brought to the front
    // and given the arguments; otherwise a new one gets them and runs (run()). False for a kind
    // nobody registered.
    static bool raiseOrRun(const QString &kind, const QVariantMap &arguments);
    // Builds a window that its caller shows and owns (the capture tool). Null (logged) for a
    // kind nobody registered.
    static std::unique_ptr<QWidget> create(const QString &kind, const QVariantMap &arguments);
};
