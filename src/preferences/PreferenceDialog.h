#pragma once

#include "BaseDialog.h"
#include "BaseError.h"

#include <QModelIndex>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>

class FilterFormatModel;
class PreferenceDelegate;
class QAbstractItemView;
class QNetworkAccessManager;
class QNetworkReply;
class QPushButton;
class QScrollBar;
class QThread;
class Ui_PreferenceDialog;

// The client's one settings window: three pages (general, sync, file transfer) chosen by the
// buttons on top, each a navigation list beside a scrolled column of sections. Switches take
// effect when changed; the proxy record and the filter-list changes are stored when the
// dialog is destroyed. Runs modally on its caller's stack; found among the open dialogs by
// its class name.
class PreferenceDialog : public BaseDialog
{
    Q_OBJECT
public:
    explicit PreferenceDialog(QWidget *parent);
    ~PreferenceDialog() override; // stores the proxy record and the filter changes first

    void showSyncSettings();
    void showTransferSettings();

    // Tests and the screenshot program read the form.
    Ui_PreferenceDialog *form() const { return ui; }

    // Where the free-space rule of a sync-folder move asks (tests replace it); defaults to
    // gAppDiskFreeSpaceGB and FileSystemInfo::sameFileSystem.
    struct DiskProbe {
        std::function<bool(const QString &path, float &freeGB)> freeSpaceGB;
        std::function<bool(const QString &a, const QString &b)> sameFileSystem;
    };
    void setDiskProbe(DiskProbe probe);

    // "当前版本：V" and every part of the product version but the last.
    static QString versionTextOf(const QString &productVersion);
    // "Ctrl + Shift + Alt + A" for a stored hot-key code, "无" for 0.
    static QString hotKeyText(unsigned code);

    // The section of a page at a scroll position: the first whose top <= y <= bottom, else 0.
    int basicSectionAt(int y) const;
    int syncSectionAt(int y) const;

signals:
    // A confirmed move of the sync folder (native separators); the receiver relocates it
    // before the emit returns.
    void startChangeSyncDir(QString newSyncDir);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void tabChanged();
    void basicItemChanged(QModelIndex current, QModelIndex previous);
    void syncItemChanged(QModelIndex current, QModelIndex previous);
    void setAutoRun(int state);
    void setAutoLoginState(int state);
    void setMsgSound(int state);
    void setCtrlEnterClicked(bool checked);
    void setEnterClicked(bool checked);
    void changePassword();
    void clearPassword();
    void showPwsError();
    void didFinishChangePassword();
    void didFailChangePassword(HTTPErrorSP error);
    void proxyTypeCurrentIndexChanged(int index);
    void testConnection();
    void testConnectionFinished(QNetworkReply *reply);
    void lineEditTextChanged(QString text);
    void checkVersion();
    void checkVersionStart2();
    void checkVersionResult2(QVariantMap info, bool newer, bool manual);
    void checkVersionFailed2(HTTPErrorSP error);
    void showCheckResult();
    void changeSyncFolderPath();
    void comboBoxCurrentIndexChanged(int index);
    void addBtnEnable(QString text);
    void deleteBtnEnable(QModelIndex index);
    void addFilterFormat();
    void deleteFilterFormat();
    void resetFilterFormat();
    void changeDefaultDownloadDir();
    void openDefaultDownloadDir();

private:
    // Each section's loader sets its values, then connects its controls, so opening stores
    // nothing; each is defined in the section's own file.
    void loadGeneralSettings();
    void loadProxySettings();
    void loadHotKeys();
    void initSyncPage();
    void initFilterSection();
    void initTransferPage();
    void saveSettings();
    void saveProxySettings();
    void saveFilterFormats();
    bool hotKeyEvent(QObject *watched, QEvent *event);
    // The rest of a sync-folder move once the old folder's size is known.
    void continueSyncFolderChange(const QString &path, bool enoughSpace);

    void initNavigation();
    void showPage(int page); // 0 general, 1 sync, 2 file transfer
    QList<QPushButton *> pageButtons() const;
    void scrollToSection(QScrollBar *bar, const QList<QWidget *> &sections, QWidget *contents, int row);
    void followScroll(QScrollBar *bar, const QList<QWidget *> &sections, QWidget *contents, QAbstractItemView *list);
    QList<QWidget *> basicSections() const;
    QList<QWidget *> syncSections() const;

    Ui_PreferenceDialog *ui; // owned: deleted in the destructor after saveSettings()
    PreferenceDelegate *_navigationDelegate = nullptr;
    QString _passwordHint;
    QNetworkAccessManager *_testNetworkManager = nullptr;
    QString _versionText;
    FilterFormatModel *_filterFormatModel = nullptr;
    bool _screenKeyCaptured = false;
    bool _msgKeyCaptured = false;
    // The hot-key field in which a key press started the capture under way, or null: only
    // the release of such a press ends a capture.
    const QObject *_hotKeyPressedIn = nullptr;
    DiskProbe _diskProbe;
    QThread *_sizeWorker = nullptr; // the running size count of the old sync folder, or null
    std::shared_ptr<std::atomic_bool> _sizeCancel;
};
