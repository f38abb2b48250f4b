// The sync page's folder and parallel-transfer sections, and the transfer page.
#include "PreferenceDialog.h"

#include "AppPaths.h"
#include "AppSettings.h"
#include "BaseMessageBox.h"
#include "CloudDiskComboBox.h"
#include "DesktopOpener.h"
#include "FileSystemHelpers.h"
#include "FileSystemInfo.h"
#include "FolderChooser.h"
#include "GlobalDatabase.h"
#include "User.h"
#include "UserLogConfiguration.h"
#include "UserManager.h"
#include "ui_PreferenceDialog.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QPointer>
#include <QSignalBlocker>
#include <QThread>

namespace {

const QString kPathRefused = QStringLiteral("不支持该路径或路径已被使用！");

// Bytes of every file below dir, links neither followed nor counted, in GiB; stops early
// (with what it has) once cancel is set.
float folderSizeGB(const QString &dir, const std::atomic_bool &cancel)
{
    qint64 bytes = 0;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (!cancel && it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (!info.isSymLink())
            bytes += info.size();
    }
    return float(double(bytes) / double(1 << 30));
}

// The sync folders the new one must stay out of: the other accounts' and the current one.
QStringList syncFoldersInUse()
{
    UserManager *session = UserManager::sharedInstance();
    const User *user = gAppCurrentUser();
    QStringList folders = session->globalDatabase()->otherSyncFolderPaths(user->cid(), user->uid());
    folders << user->syncDirPath();
    return folders;
}

} // namespace

void PreferenceDialog::initSyncPage()
{
    _diskProbe.freeSpaceGB = [](const QString &path, float &freeGB) { return gAppDiskFreeSpaceGB(path, freeGB); };
    _diskProbe.sameFileSystem = [](const QString &a, const QString &b) { return FileSystemInfo::sameFileSystem(a, b); };
    ui->_syncFolderPathEdit->setText(QDir::toNativeSeparators(gAppCurrentUser()->syncDirPath()));
    const int count = gAppMaxTransferCount();
    {
        // A stored count outside the list's 1..10 shows no current item.
        const QSignalBlocker quiet(ui->_transferThreadCount);
        ui->_transferThreadCount->setCurrentIndex(count >= 1 && count <= 10 ? count - 1 : -1);
    }
    connect(ui->_changePathButton, &QPushButton::clicked, this, &PreferenceDialog::changeSyncFolderPath);
    connect(ui->_transferThreadCount, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &PreferenceDialog::comboBoxCurrentIndexChanged);
}

void PreferenceDialog::comboBoxCurrentIndexChanged(int index)
{
    if (index >= 0)
        gAppSetMaxTransferCount(index + 1);
}

void PreferenceDialog::changeSyncFolderPath()
{
    const QString oldDir = gAppCurrentUser()->syncDirPath();
    const QString path = browseForFolder(QStringLiteral("请选择新的同步盘目录: "), this, true);
    if (path.isEmpty())
        return;
    // A folder that is refused anyway is not made first: made inside the sync folder, the
    // engine would upload it.
    if (!QFileInfo::exists(path) && !gAppIsValidSyncDirPath(path, true, syncFoldersInUse())) {
        BaseMessageBox::information(kPathRefused, this);
        return;
    }
    // A move within one file system takes no space; a free space that cannot be measured
    // does not stop the move.
    float freeGB = 0;
    if (_diskProbe.sameFileSystem(oldDir, path)
        || !_diskProbe.freeSpaceGB(FileSystemInfo::nearestExisting(path), freeGB)) {
        continueSyncFolderChange(path, true);
        return;
    }
    // The old folder may be large: it is counted off the GUI thread, the button waiting.
    ui->_changePathButton->setEnabled(false);
    _sizeCancel = std::make_shared<std::atomic_bool>(false);
    auto size = std::make_shared<float>(0);
    const std::shared_ptr<std::atomic_bool> cancel = _sizeCancel;
    _sizeWorker = QThread::create([size, cancel, oldDir] { *size = folderSizeGB(oldDir, *cancel); });
    _sizeWorker->setParent(this);
    connect(_sizeWorker, &QThread::finished, this, [this, size, path, freeGB] {
        _sizeWorker->deleteLater();
        _sizeWorker = nullptr;
        ui->_changePathButton->setEnabled(true);
        continueSyncFolderChange(path, *size <= freeGB);
    });
    _sizeWorker->start();
}

void PreferenceDialog::continueSyncFolderChange(const QString &path, bool enoughSpace)
{
    if (!enoughSpace) {
        BaseMessageBox::information(QStringLiteral("所选路径剩余磁盘空间不足！"), this);
        return;
    }
    if (!QFileInfo::exists(path))
        QDir().mkpath(path);
    if (!gAppIsValidSyncDirPath(path, false, syncFoldersInUse())) {
        BaseMessageBox::information(kPathRefused, this);
        return;
    }
    const QString refusal = gAppSyncFolderMoveRefusal(gAppCurrentUser()->syncDirPath(), path);
    if (!refusal.isEmpty()) {
        BaseMessageBox::information(refusal, this);
        return;
    }
    const QString native = QDir::toNativeSeparators(path);
    if (native.isEmpty() || native == ui->_syncFolderPathEdit->text())
        return;
    if (!BaseMessageBox::confirm(
            QStringLiteral("是否确认更改同步目录？\n注意：在文件迁移完以前，请先不要使用其中的文件。"), this))
        return;
    // The receiver relocates the folder before the emit returns (or refuses to); the move
    // runs its own event loop, in which this dialog may have been closed and deleted.
    const QPointer<PreferenceDialog> self(this);
    emit startChangeSyncDir(native);
    if (!self)
        return;
    const QString current = gAppCurrentUser()->syncDirPath();
    ui->_syncFolderPathEdit->setText(QDir::toNativeSeparators(current));
    // Only a move that took effect takes the log along.
    if (QDir::cleanPath(current) == QDir::cleanPath(path))
        UserLogConfiguration::applyFor(path);
    else
        qInfo() << "the sync folder did not move; the log stays where it is";
}

void PreferenceDialog::initTransferPage()
{
    ui->_default_download->setText(gAppCurrentUser()->defaultDownloadDir());
    connect(ui->_changeDir, &QPushButton::clicked, this, &PreferenceDialog::changeDefaultDownloadDir);
    connect(ui->_openDir, &QPushButton::clicked, this, &PreferenceDialog::openDefaultDownloadDir);
}

void PreferenceDialog::changeDefaultDownloadDir()
{
    const QString path = browseForFolder(QStringLiteral("请选择新的默认下载目录: "), this, true);
    if (path.isEmpty())
        return;
    ui->_default_download->setText(path);
    UserManager::sharedInstance()->setDownloadDir(path);
}

void PreferenceDialog::openDefaultDownloadDir()
{
    const QString dir = gAppCurrentUser()->defaultDownloadDir();
    if (dir.isEmpty()) {
        qInfo() << "no default download folder is set";
        return;
    }
    if (!QFileInfo::exists(dir))
        QDir().mkpath(dir);
    DesktopOpener::open(dir, this);
}
