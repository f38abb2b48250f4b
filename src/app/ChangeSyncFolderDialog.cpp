#include "ChangeSyncFolderDialog.h"

#include "BaseMessageBox.h"
#include "ChangeSyncFolderWidget.h"
#include "FileSystemHelpers.h"
#include "FolderChooser.h"
#include "GlobalDatabase.h"
#include "SessionTimers.h"
#include "User.h"
#include "UserManager.h"

#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace {
const QString kRefused = QStringLiteral("不支持该路径或路径已被使用！");
}

ChangeSyncFolderDialog::ChangeSyncFolderDialog(QWidget *parent)
    : BaseDialog(parent)
    , ui(std::make_unique<ChangeSyncFolderWidget>())
{
    setTitle(QStringLiteral("设置同步盘路径"));
    setTitleIconVisible(false);
    setMinimizeButtonVisible(false);
    setTitleBarBackground(QStringLiteral(":/images/base/frame/frame_titlebar.png"));
    ui->setupUi(addFormHolder());
    resize(337, 224);

    connect(ui->_okButton, &QPushButton::clicked, this, &ChangeSyncFolderDialog::accept);
    connect(ui->CancelButton, &QPushButton::clicked, this, &ChangeSyncFolderDialog::reject);
    connect(ui->_changePathButton, &QPushButton::clicked, this, &ChangeSyncFolderDialog::selectPath);
    // The system drive's root means nothing here and is not writable: the proposal goes
    // into the user's home folder.
    ui->_pathEdit->setText(proposedPath(QDir::homePath()));
}

ChangeSyncFolderDialog::~ChangeSyncFolderDialog() = default;

QString ChangeSyncFolderDialog::proposedPath(const QString &root)
{
    const QDir folder(root);
    const QString base = QStringLiteral("书匣同步盘");
    QString candidate = base;
    for (int counter = 1; folder.exists(candidate) || QFileInfo(folder.filePath(candidate)).isSymLink(); ++counter)
        candidate = base + QString::number(counter);
    const QString canonical = folder.canonicalPath().isEmpty() ? folder.absolutePath() : folder.canonicalPath();
    return QDir::toNativeSeparators(canonical + QLatin1Char('/') + candidate);
}

bool ChangeSyncFolderDialog::isUsable(const QString &path) const
{
    UserManager *manager = UserManager::sharedInstance();
    const User *user = manager->user();
    QStringList others = manager->globalDatabase()->otherSyncFolderPaths(user->cid(), user->uid());
    // While signing in no company is chosen yet: the account's own record counts among the others.
    if (!_recordedPath.isEmpty())
        others.removeAll(_recordedPath);
    // The recorded folder put back while the chooser is open is taken as it is, hidden folder
    // and all, as a sign-in that finds it there takes it.
    return gAppIsValidSyncDirPath(path, _allowNewFolder, others, _recordedPath);
}

void ChangeSyncFolderDialog::proposeRecordedPath(const QString &path)
{
    _recordedPath = path;
    ui->_pathEdit->setText(QDir::toNativeSeparators(path));
}

void ChangeSyncFolderDialog::showActionTip(const QString &text)
{
    ui->_tip_label->setText(text);
    QTimer::singleShot(SessionTimers::interval(SessionTimers::SyncFolderTipClear), this,
                       &ChangeSyncFolderDialog::clearActionTip);
}

void ChangeSyncFolderDialog::clearActionTip()
{
    ui->_tip_label->clear();
}

void ChangeSyncFolderDialog::keyPressEvent(QKeyEvent *event)
{
    // Unlike other frame dialogs, Enter accepts (with the check) and Esc rejects.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void ChangeSyncFolderDialog::accept()
{
    const QString path = ui->_pathEdit->text();
    if (!isUsable(path)) {
        BaseMessageBox::information(kRefused, this);
        return;
    }
    _selectedPath = path;
    UserManager::sharedInstance()->globalDatabase()->removeSyncFolderPath(path);
    BaseDialog::accept();
}

void ChangeSyncFolderDialog::selectPath()
{
    QString path = browseForFolder(QStringLiteral("请选择新的同步盘目录: "), this, true);
    if (path.isEmpty())
        return;
    path = QDir::toNativeSeparators(path);
    if (!QFileInfo::exists(path))
        QDir().mkpath(path);
    if (isUsable(path))
        ui->_pathEdit->setText(path);
    else
        BaseMessageBox::information(kRefused, this);
}
