#pragma once

#include "DialogAutoAnswer.h"
#include "FileDialogChoice.h"
#include "FileTransferTask.h"
#include "FileTransferTaskQueue.h"
#include "SelectedItem.h"
#include "SessionFixture.h"
#include "UserManager.h"

#include <QDialog>
#include <QFileDialog>
#include <QModelIndex>
#include <QObject>
#include <QStringList>
#include <QtTest>

#include <functional>

class CircleDiskDialog;

// Steps the main window's command and transfer tests share: files by MD5, rights lists,
// rows by name, the selection record of a row, a circle shown, and logs of the queue's
// records and of the boxes and choosers shown.

constexpr int kQueueWaitMs = 30000;

QByteArray md5Of(const QString &path);
// A permission list holding these codes.
QVariantList rights(const QStringList &codes);
QModelIndex rowNamed(const CircleDiskDialog &window, const QString &name);
// The record the file list makes of a row, with the disk and the local folder filled in as
// the commands fill them.
tag_SELECTEDITEM selectItem(CircleDiskDialog &window, const QString &name, const QString &localDir);
bool showCircle(CircleDiskDialog &window, const QString &name);
bool hasEnded(const FileTransferTask &task);

// Every record the session's queue announces, oldest first.
class QueueLog : public QObject
{
public:
    QueueLog()
    {
        connect(UserManager::sharedInstance()->transferTaskQueue(), &FileTransferTaskQueue::stateChanged, this,
                [this](const FileTransferTask &task) { tasks.append(task); });
    }

    // The first record of a transfer, and its first end (paused, done, failed or cancelled);
    // none: a record without a type (a new record has an id of its own).
    FileTransferTask first(const std::function<bool(const FileTransferTask &)> &of) const
    {
        for (const FileTransferTask &task : tasks) {
            if (of(task))
                return task;
        }
        FileTransferTask none;
        none.type = -1;
        return none;
    }
    FileTransferTask end(const std::function<bool(const FileTransferTask &)> &of) const
    {
        FileTransferTask found;
        (void)QTest::qWaitFor(
            [&] {
                found = first([&of](const FileTransferTask &task) { return of(task) && hasEnded(task); });
                return found.type != -1;
            },
            kQueueWaitMs);
        return found;
    }
    FileTransferTask downloadEnd(const QString &rid) const
    {
        return end([&rid](const FileTransferTask &task) { return task.type != FileTransferTask::Upload && task.rid == rid; });
    }
    FileTransferTask uploadEnd(const QString &path) const
    {
        return end([&path](const FileTransferTask &task) { return task.type == FileTransferTask::Upload && task.path == path; });
    }

    QList<FileTransferTask> tasks;
};

// Records the boxes and choosers shown (class and text) and closes each without its action,
// unless it is a file chooser and a path is to be chosen.
class DialogLog
{
public:
    explicit DialogLog(QString choice = QString())
        : _scope([this, choice](QDialog *dialog) {
            shown << QString::fromLatin1(dialog->metaObject()->className()) + QLatin1Char(':')
                    + SessionFixture::messageText(dialog);
            auto *chooser = qobject_cast<QFileDialog *>(dialog);
            if (!chooser || choice.isEmpty())
                return int(QDialog::Rejected);
            gTestChooseInFileDialog(chooser, choice);
            return int(QDialog::Accepted);
        })
    {
    }

    QStringList shown;

private:
    DialogAutoAnswer::Scope _scope;
};
