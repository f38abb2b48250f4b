#include "ChatUpLoadDlg.h"

#include "ChatFilesPictures.h"
#include "ChatUploadModel.h"
#include "FileTransferTaskQueue.h"
#include "SessionServices.h"
#include "UserDatabase.h"
#include "UserManager.h"
#include "ui_ChatUpLoadWidget.h"

#include <QEvent>
#include <QTimer>
#include <QVBoxLayout>

ChatUpLoadDlg::ChatUpLoadDlg(QWidget *parent)
    : QWidget(parent)
    , _ui(std::make_unique<Ui::ChatUpLoadWidget>())
{
    gAppInitChatFilesPictures();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _container = new QWidget(this);
    layout->addWidget(_container);
    _ui->setupUi(_container);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(320, 385);
    _model = new ChatUploadModel(this);
    _ui->_uploadTableView->setModel(_model);
    // Rows come and go with reports, a new list and the user's removals.
    connect(_model, &ChatUploadModel::rowsInserted, this, &ChatUpLoadDlg::tellFailures);
    connect(_model, &ChatUploadModel::rowsRemoved, this, &ChatUpLoadDlg::tellFailures);
    connect(_model, &ChatUploadModel::modelReset, this, &ChatUpLoadDlg::tellFailures);
    followTaskQueue();
    // A new login (a relocation signs in again too) brings a new queue. Only a session
    // manager that is already installed is asked: creating one here would replace a test's.
    if (auto *manager = dynamic_cast<UserManager *>(SessionServices::installed()))
        connect(manager, &UserManager::userDidFinishLogin, this, &ChatUpLoadDlg::followTaskQueue);
}

ChatUpLoadDlg::~ChatUpLoadDlg() = default;

void ChatUpLoadDlg::resetTasks(const FileTransferTaskList &tasks)
{
    _model->resetTasks(tasks);
    _rowsTold = _model->rowCount();
}

bool ChatUpLoadDlg::addTask(const FileTransferTask &task)
{
    const bool known = _model->addTask(task);
    _rowsTold = qMax(_rowsTold, _model->rowCount());
    return known;
}

int ChatUpLoadDlg::taskCount() const
{
    return _model->taskCount();
}

void ChatUpLoadDlg::hideEx()
{
    // An empty list goes even under the pointer: it would stay as a blank box until the
    // pointer left it.
    if (!_underMouse || _model->rowCount() == 0)
        hide();
}

void ChatUpLoadDlg::showEx(int milliseconds)
{
    show();
    // One timer for every showing: an earlier showing's time never hides a later one early.
    if (!_hideTimer) {
        _hideTimer = new QTimer(this);
        _hideTimer->setSingleShot(true);
        connect(_hideTimer, &QTimer::timeout, this, &ChatUpLoadDlg::hideEx);
    }
    if (milliseconds > 0)
        _hideTimer->start(milliseconds);
    else
        _hideTimer->stop();
}

void ChatUpLoadDlg::tellFailures()
{
    const int failures = _model->failedRowCount();
    if (failures == _failuresTold)
        return;
    _failuresTold = failures;
    emit failuresChanged(failures);
}

void ChatUpLoadDlg::fileTransferring(const FileTransferTask &task)
{
    _model->noteState(task);
    tellFailures();
    if (task.state == FileTransferTask::Done || task.state == FileTransferTask::Cancelled) {
        if (task.pid.isEmpty())
            _model->removeTask(task.id, task.state);
        // Only a folder the list shows is looked up: the files of a folder uploaded elsewhere
        // (the cloud disk's) come here too, each one of thousands perhaps.
        else if (_model->hasRow(task.pid) && UserDatabase().isDirUploaded(task.pid))
            _model->removeTask(task.pid, FileTransferTask::Done);
    }
    const int rows = _model->rowCount();
    const bool fewer = rows < _rowsTold;
    _rowsTold = rows;
    if (rows == 0) {
        emit uploadFileFinishFromIM();
        hideEx();
    } else if (fewer) {
        emit uploadEnded(task);
    }
}

void ChatUpLoadDlg::followTaskQueue()
{
    SessionServices *services = SessionServices::installed();
    FileTransferTaskQueue *queue = services ? services->transferTaskQueue() : nullptr;
    if (queue == _queue)
        return;
    if (_queue)
        disconnect(_queue, nullptr, this, nullptr);
    _queue = queue;
    if (queue)
        connect(queue, &FileTransferTaskQueue::stateChanged, this, &ChatUpLoadDlg::fileTransferring,
                Qt::DirectConnection);
    else
        qInfo().noquote() << "ChatUpLoadDlg: no transfer queue (signed out): the chat upload list follows none now";
    _model->announceAll();
}

bool ChatUpLoadDlg::event(QEvent *event)
{
    if (event->type() == QEvent::Enter) {
        _underMouse = true;
    } else if (event->type() == QEvent::Leave) {
        _underMouse = false;
        hide();
    }
    return QWidget::event(event);
}
