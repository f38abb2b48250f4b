#include "SyncFolderMoveDialog.h"

#include "FormatHelpers.h"

#include <QCloseEvent>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace {

constexpr int kProgressSteps = 1000;

} // namespace

SyncFolderMoveDialog::SyncFolderMoveDialog(const QString &newSyncDir, QWidget *parent)
    : BaseDialog(parent)
{
    setWindowModality(Qt::ApplicationModal);
    setTitle(QStringLiteral("移动同步盘"));
    setTitleBarBackground(QStringLiteral(":/images/base/frame/frame_titlebar.png"));
    setCloseButtonVisible(false);
    setMinimizeButtonVisible(false);
    setMaximizeButtonVisible(false);
    setFixedSize(440, 200);

    auto *layout = new QVBoxLayout(_centralWidget);
    layout->setContentsMargins(24, 12, 24, 16);
    layout->setSpacing(10);
    auto *textLabel = new QLabel(_centralWidget);
    textLabel->setTextFormat(Qt::PlainText);
    textLabel->setWordWrap(true);
    textLabel->setText(QStringLiteral("正在把同步盘移到“%1”。\n移动完成前请不要使用其中的文件。")
                           .arg(QDir::toNativeSeparators(newSyncDir)));
    layout->addWidget(textLabel);
    _progressBar = new QProgressBar(_centralWidget);
    _progressBar->setRange(0, 0);
    _progressBar->setTextVisible(false);
    layout->addWidget(_progressBar);
    _countLabel = new QLabel(QStringLiteral("正在统计要移动的文件…"), _centralWidget);
    _countLabel->setObjectName(QStringLiteral("_countLabel"));
    layout->addWidget(_countLabel);
    layout->addStretch();
}

void SyncFolderMoveDialog::showProgress(const SyncFolderMoveProgress &progress)
{
    // Bytes measure a move of large files best; a folder of empty files moves by count.
    const qint64 done = progress.bytesTotal > 0 ? progress.bytesDone : progress.filesDone;
    const qint64 total = progress.bytesTotal > 0 ? progress.bytesTotal : progress.filesTotal;
    _progressBar->setRange(0, kProgressSteps);
    _progressBar->setValue(total > 0 ? int(qBound<qint64>(0, done * kProgressSteps / total, kProgressSteps))
                                     : kProgressSteps);
    _countLabel->setText(QStringLiteral("已移动 %1 / %2 个文件（%3 / %4）")
                             .arg(progress.filesDone)
                             .arg(progress.filesTotal)
                             .arg(gAppFormatFileSize(progress.bytesDone), gAppFormatFileSize(progress.bytesTotal)));
}

void SyncFolderMoveDialog::finish()
{
    _finished = true;
    accept();
}

QString SyncFolderMoveDialog::progressText() const
{
    return _countLabel->text();
}

void SyncFolderMoveDialog::reject()
{
    // A move stopped half-way is the one thing worse than waiting for it.
    if (_finished)
        BaseDialog::reject();
}

void SyncFolderMoveDialog::closeEvent(QCloseEvent *event)
{
    if (_finished)
        BaseDialog::closeEvent(event);
    else
        event->ignore();
}
