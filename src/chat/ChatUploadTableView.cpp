/*
 * Draws the chat upload list with real widgets in place of a delegate. When the model announces
 * its rows, rowsInserted builds a widget for each from the model's record, then measures the rows
 * and scrolls to the newest end. The buttons hold only their row's key, so a click goes back
 * through the model to find the tasks, and from there to the transfer queue (pause, resume) or to
 * the model itself (remove). The model must be a ChatUploadModel; with another one the rows stay
 * without widgets and clicks do nothing.
 */
#include "ChatUploadTableView.h"

#include "ChatAttachmentInfo.h"
#include "ChatFilesPictures.h"
#include "ChatUploadModel.h"
#include "FileTransferTaskQueue.h"
#include "FormatHelpers.h"
#include "IMPauseButton.h"
#include "IMUploadProgressBar.h"
#include "IMUploadSpeedLabel.h"
#include "RichTextHelpers.h"
#include "ShellHelpers.h"
#include "UserDatabase.h"

#include <QDateTime>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace {

// Name of the dynamic property that ties a remove button to its row: newRowWidget writes it and
// removeTasks reads it.
const char *const kRowKey = "rowKey";

// The newest record the engine stored of a task (the row keeps the one of its first report).
FileTransferTask latestRecord(const FileTransferTask &task)
{
    // A result with another id means the task was not found in the database, and the caller's own
    // record is used instead.
    const FileTransferTask stored = UserDatabase().getTaskById(task.id);
    return stored.id == task.id ? stored : task;
}

} // namespace

ChatUploadTableView::ChatUploadTableView(QWidget *parent)
    : QTableView(parent)
{
    gAppInitChatFilesPictures();
}

ChatUploadTableView::~ChatUploadTableView() = default;

ChatUploadModel *ChatUploadTableView::uploadModel() const
{
    // Null when no model is set or it is of another type, so callers check before use.
    return qobject_cast<ChatUploadModel *>(model());
}

void ChatUploadTableView::resizeEvent(QResizeEvent *event)
{
    QTableView::resizeEvent(event);
    // The first column follows the width of the viewport, so the row widgets fill the table.
    setColumnWidth(0, event->size().width());
}

void ChatUploadTableView::rowsInserted(const QModelIndex &parent, int first, int last)
{
    // The base class has to take in the new rows before widgets are placed on them.
    QTableView::rowsInserted(parent, first, last);
    ChatUploadModel *rows = uploadModel();
    if (!rows)
        return;
    // The model resets before it announces, which drops the old row widgets, so this range covers
    // the whole list and no row keeps a stale widget.
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = rows->index(row, 0, parent);
        setIndexWidget(index, newRowWidget(rows->taskAt(index)));
    }
    updateGeometries();
    // Runs after the widgets are set, because the row heights come from their size hints;
    // scrolling comes last, as the bottom is known only once the heights are.
    resizeRowsToContents();
    doItemsLayout();
    scrollToBottom();
}

QWidget *ChatUploadTableView::newRowWidget(const FileTransferTask &task)
{
    const QString key = task.id;
    // Made without a parent: setIndexWidget hands it to the view, which deletes it when the row
    // goes or is replaced.
    auto *rowWidget = new QWidget;
    auto *rowLayout = new QVBoxLayout(rowWidget);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(6);

    auto *header = new QWidget(rowWidget);
    // The leading dot limits the style to plain QWidget objects, so the label and buttons inside,
    // being subclasses, do not take the background.
    header->setStyleSheet(QStringLiteral(".QWidget{background-color: rgb(237,246,255);min-height:30px;}"));
    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(9, 0, 0, 0);
    headerLayout->setSpacing(3);
    // A task with no creation time (0) shows the current time rather than 1970.
    const qint64 created = task.created ? qint64(task.created) : QDateTime::currentSecsSinceEpoch();
    auto *createdLabel = new QLabel(QDateTime::fromSecsSinceEpoch(created).toString(QStringLiteral("yyyy-MM-dd hh:mm")), header);
    createdLabel->setObjectName(QStringLiteral("createdLabel"));
    createdLabel->setStyleSheet(QStringLiteral("color:#2673c5;"));
    headerLayout->addWidget(createdLabel);
    headerLayout->addStretch();
    auto *pauseButton = new IMPauseButton(task.state, header);
    pauseButton->setRowKey(key);
    pauseButton->setStyleSheet(QStringLiteral("border:0px;"));
    pauseButton->setIconSize(QSize(20, 20));
    connect(pauseButton, &QPushButton::clicked, this, &ChatUploadTableView::pauseTasks);
    headerLayout->addWidget(pauseButton);
    auto *removeButton = new QPushButton(header);
    removeButton->setObjectName(QStringLiteral("removeButton"));
    removeButton->setProperty(kRowKey, key);
    removeButton->setStyleSheet(QStringLiteral("border:0px;"));
    removeButton->setIcon(QIcon(QStringLiteral(":/images/clouddisk/remove_file_transfer.png")));
    removeButton->setIconSize(QSize(22, 22));
    connect(removeButton, &QPushButton::clicked, this, &ChatUploadTableView::removeTasks);
    headerLayout->addWidget(removeButton);
    rowLayout->addWidget(header);

    auto *body = new QWidget(rowWidget);
    body->setObjectName(QStringLiteral("attachWidget"));
    auto *bodyLayout = new QHBoxLayout(body);
    bodyLayout->setContentsMargins(3, 3, 9, 6);
    // Converting first lets one separator do for both styles: on Windows "C:/a/b.txt" becomes
    // "C:\a\b.txt" and gives "b.txt".
    const QString name = QDir::toNativeSeparators(task.path).section(QDir::separator(), -1);
    // Only files have a suffix: "a.tar.gz" gives "gz", while a folder called "v1.2" gives none and
    // keeps its folder icon.
    const QString suffix = !task.isdir && name.contains(QLatin1Char('.')) ? name.section(QLatin1Char('.'), -1) : QString();
    auto *iconLabel = new QLabel(body);
    iconLabel->setObjectName(QStringLiteral("iconLabel"));
    iconLabel->setFixedSize(50, 50);
    iconLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    iconLabel->setPixmap(loadIconByFileExtension(3, suffix, task.isdir).scaled(50, 50, Qt::KeepAspectRatio));
    bodyLayout->addWidget(iconLabel);
    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    auto *nameLabel = new QLabel(body);
    nameLabel->setObjectName(QStringLiteral("nameLabel"));
    // Without this, a name holding tags such as "<b>" could be drawn as rich text.
    nameLabel->setTextFormat(Qt::PlainText);
    // Cut to 180 pixels as measured in the table's font; the tooltip carries the full name.
    nameLabel->setText(fontMetrics().elidedText(name, Qt::ElideRight, 180));
    nameLabel->setToolTip(gAppToolTipFromPlainText(name));
    nameLabel->setStyleSheet(QStringLiteral("color: rgb(42, 42, 42);"));
    nameLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    column->addWidget(nameLabel);
    auto *progressBar = new IMUploadProgressBar(body);
    progressBar->setObjectName(QStringLiteral("IMUploadProgressBar"));
    progressBar->setStyleSheet(QStringLiteral("#IMUploadProgressBar{background-color: rgb(185, 209, 195);border:0px;"
                                              "min-height: 1px; max-height: 1px;}"));
    progressBar->setTextVisible(false);
    progressBar->setRow(key, task.sessionid);
    column->addWidget(progressBar);
    auto *line = new QHBoxLayout;
    line->setContentsMargins(0, 0, 0, 0);
    // A folder's row stands for files still being reported: no size rather than its first file's.
    auto *sizeLabel = new QLabel(task.isdir ? QString() : gAppFormatFileSize(task.file_size, false, 2), body);
    sizeLabel->setObjectName(QStringLiteral("sizeLabel"));
    line->addWidget(sizeLabel);
    line->addStretch();
    auto *speedLabel = new IMUploadSpeedLabel(body);
    // A folder row passes its member tasks along; for a file the list is empty and the label has
    // the task alone.
    speedLabel->setRow(key, task, uploadModel() ? uploadModel()->membersForKey(key) : FileTransferTaskList());
    speedLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    line->addWidget(speedLabel);
    column->addLayout(line);
    bodyLayout->addLayout(column);
    rowLayout->addWidget(body);
    return rowWidget;
}

void ChatUploadTableView::pauseTasks()
{
    auto *button = qobject_cast<IMPauseButton *>(sender());
    ChatUploadModel *rows = uploadModel();
    if (!button || !rows)
        return;
    const QString key = button->rowKey();
    FileTransferTaskList tasks = rows->membersForKey(key);
    // An empty list means a file row, whose single task is its own record.
    if (tasks.isEmpty())
        tasks.append(rows->taskForKey(key));
    FileTransferTaskQueue *queue = gAppChatTransferQueue("pausing or resuming a chat upload");
    if (!queue)
        return;
    // Read once before the loop, so one click gives all files of a folder the same order, whatever
    // state each of them is in.
    const bool resume = button->state() == FileTransferTask::Paused || button->state() == FileTransferTask::Failed;
    // The list is a copy, so changes to the model's rows during the calls do not disturb the loop.
    for (const FileTransferTask &task : qAsConst(tasks)) {
        // The stored record: a resume goes on from the blocks the engine recorded since.
        const FileTransferTask latest = latestRecord(task);
        if (resume)
            queue->resumeTask(latest);
        else
            queue->pauseTask(latest);
    }
}

void ChatUploadTableView::removeTasks()
{
    ChatUploadModel *rows = uploadModel();
    if (!rows || !sender())
        return;
    // The key alone picks the row, so a file and a folder upload are removed the same way.
    rows->removeTask(sender()->property(kRowKey).toString(), FileTransferTask::Cancelled);
    doItemsLayout();
}
