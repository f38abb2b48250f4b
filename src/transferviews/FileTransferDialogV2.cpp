/*
 * Puts the three transfer lists in one window and drives the two buttons over the tab bar. The
 * constructor builds the form, installs the models on its views and creates the buttons before it
 * connects anything, because the slots use both models and buttons. _running holds the last known
 * state of the transfers and decides the all-tasks button's label and what a click passes to the
 * models. It is read from the queue at construction and after a click, and taken from the models'
 * updateAllTakesState signal in between.
 */
#include "FileTransferDialogV2.h"

#include "FileTransferDialogForm.h"
#include "FileTransferTaskQueue.h"
#include "FileTransferTreeModelV2.h"
#include "FileTransferTreeViewV2.h"
#include "TransferViewInstall.h"
#include "TransferViewRecords.h"
#include "TransferViewsLook.h"

#include <QDebug>
#include <QHeaderView>
#include <QIcon>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

namespace {

constexpr int AllTasksButtonDelayMs = 100;
constexpr int ButtonMargin = 10;
constexpr int ButtonTop = 5;

// Names the disabled picture explicitly; without it Qt would derive one from the normal picture.
QIcon twoStateIcon(const QString &normal, const QString &disabled)
{
    QIcon icon;
    icon.addFile(normal, QSize(), QIcon::Normal);
    icon.addFile(disabled, QSize(), QIcon::Disabled);
    return icon;
}

QPushButton *barButton(QWidget *parent, const QSize &iconSize)
{
    auto *button = new QPushButton(parent);
    button->setFocusPolicy(Qt::NoFocus);
    button->setIconSize(iconSize);
    // Equal minimum and maximum widths keep the button's size fixed while its text switches
    // between start and pause.
    button->setStyleSheet(QStringLiteral("min-width:88px;max-width:88px;"));
    return button;
}

} // namespace

FileTransferDialogV2::FileTransferDialogV2(QWidget *parent)
    : BaseDialog(parent)
    , _form(std::make_unique<FileTransferDialogForm>())
{
    gAppInitTransferViewPictures();
    _form->setupUi(_centralWidget);
    setTitle(QStringLiteral("上传下载"));
    setTitleBarBackground(QStringLiteral(":/images/base/frame/frame_titlebar.png"));
    _form->_tabWidget->setCurrentIndex(0);

    _uploadModel = installTransferDelegatesV2(_form->_tableViewUp, UploadList, this);
    _downloadModel = installTransferDelegatesV2(_form->_tableViewDown, DownloadList, this);
    _historyModel = installTransferDelegatesV2(_form->_tableViewFinished, HistoryList, this);
    for (FileTransferTreeViewV2 *view : {_form->_tableViewUp, _form->_tableViewDown, _form->_tableViewFinished})
        view->header()->setSectionsClickable(false);

    _clearButton = barButton(_centralWidget, QSize(20, 20));
    _clearButton->setText(QStringLiteral("清空记录"));
    _clearButton->setIcon(twoStateIcon(QStringLiteral(":/images/sync/icon_empty.png"),
                                       QStringLiteral(":/images/sync/icon_empty_disabled.png")));
    _allTasksButton = barButton(_centralWidget, QSize(18, 18));

    // The currentChanged connection is made further down, so the first choice between the two
    // buttons is made by hand. It needs both buttons and _historyModel to be set.
    tabChanged(_form->_tabWidget->currentIndex());

    connect(_clearButton, &QPushButton::clicked, _historyModel, &FileTransferTreeModelV2::clear);
    // Removal, insertion and reset each change the row count, so each one updates the clear
    // button, whichever tab is open.
    connect(_historyModel, &QAbstractItemModel::rowsRemoved, this, &FileTransferDialogV2::finishTabDataChanged);
    connect(_historyModel, &QAbstractItemModel::rowsInserted, this, &FileTransferDialogV2::finishTabDataChanged);
    connect(_historyModel, &QAbstractItemModel::modelReset, this, &FileTransferDialogV2::finishTabDataChanged);
    connect(_form->_tabWidget, &QTabWidget::currentChanged, this, &FileTransferDialogV2::tabChanged);
    connect(_allTasksButton, &QPushButton::clicked, this, &FileTransferDialogV2::allTasksPausedOrExecute);
    connect(_uploadModel, &FileTransferTreeModelV2::updateAllTakesState, this, &FileTransferDialogV2::updateAllTakesState);
    connect(_downloadModel, &FileTransferTreeModelV2::updateAllTakesState, this,
            &FileTransferDialogV2::updateAllTakesState);
    // The button is disabled exactly while both running lists are empty, also when their
    // first rows arrive without a transfer starting (or their last ones go).
    for (FileTransferTreeModelV2 *model : {_uploadModel, _downloadModel}) {
        // The lambda captures this, so _running is read when the rows change and not when the
        // connection is made.
        connect(model, &QAbstractItemModel::rowsInserted, this, [this] { refreshAllTasksButton(_running); });
        connect(model, &QAbstractItemModel::rowsRemoved, this, [this] { refreshAllTasksButton(_running); });
    }

    // Transfers may already run when the dialog is built, so the first state is asked from the
    // queue instead of waiting for a signal.
    _running = queueRuns();
    refreshAllTasksButton(_running);
    resize(626, 450);
}

// Defined here because the unique_ptr needs the complete FileTransferDialogForm type to delete it.
FileTransferDialogV2::~FileTransferDialogV2() = default;

bool FileTransferDialogV2::queueRuns()
{
    FileTransferTaskQueue *queue = FileTransferTreeModelV2::sessionQueue();
    if (!queue) {
        qInfo() << "FileTransferDialogV2: no transfer queue: nothing runs";
        return false;
    }
    return queue->hasRunningLoaders();
}

void FileTransferDialogV2::setCurrentTab(int tab)
{
    _form->_tabWidget->setCurrentIndex(tab);
    // Called directly because setCurrentIndex emits nothing when the tab is already current. The
    // index is read back, as QTabWidget ignores one that is out of range.
    tabChanged(_form->_tabWidget->currentIndex());
}

int FileTransferDialogV2::currentTab() const
{
    return _form->_tabWidget->currentIndex();
}

void FileTransferDialogV2::resizeEvent(QResizeEvent *event)
{
    BaseDialog::resizeEvent(event);
    moveButtons();
}

// Both sit at the right end of the tab bar; only one shows at a time.
void FileTransferDialogV2::moveButtons()
{
    // The buttons are in no layout, so each resize has to place them again. With a central widget
    // 600 px wide and a button 88 px wide, x is 600 - 88 - 10 = 502.
    for (QPushButton *button : {_clearButton, _allTasksButton})
        button->move(_centralWidget->width() - button->width() - ButtonMargin, ButtonTop);
}

void FileTransferDialogV2::tabChanged(int index)
{
    const bool history = index == HistoryList;
    _allTasksButton->setVisible(!history);
    _clearButton->setVisible(history);
    if (history)
        finishTabDataChanged();
}

void FileTransferDialogV2::finishTabDataChanged()
{
    _clearButton->setEnabled(_historyModel->rowCount() > 0);
}

void FileTransferDialogV2::refreshAllTasksButton(bool running)
{
    const bool empty = _uploadModel->rowCount() == 0 && _downloadModel->rowCount() == 0;
    // Empty lists show the start label even when running is true, and the button is then disabled
    // as well.
    const bool pauses = running && !empty;
    // While _settling is set, rows that arrive or go can change the label but cannot enable the
    // button.
    _allTasksButton->setEnabled(!empty && !_settling);
    _allTasksButton->setText(pauses ? QStringLiteral("全部暂停") : QStringLiteral("全部启动"));
    _allTasksButton->setIcon(pauses ? twoStateIcon(QStringLiteral(":/images/fileTransferManage/btn_pause_all.png"),
                                                   QStringLiteral(":/images/fileTransferManage/btn_pause_all_disabled.png"))
                                    : twoStateIcon(QStringLiteral(":/images/fileTransferManage/btn_start_all.png"),
                                                   QStringLiteral(":/images/fileTransferManage/btn_start_all_disabled.png")));
}

void FileTransferDialogV2::allTasksPausedOrExecute()
{
    // Kept disabled until the queue has had a moment to start or stop its loaders.
    _settling = true;
    // Set directly too, because _settling takes effect only at the next refreshAllTasksButton.
    _allTasksButton->setEnabled(false);
    _uploadModel->allTasksPausedOrExecuteHandle(_running);
    _downloadModel->allTasksPausedOrExecuteHandle(_running);
    // With this as the context object, the call is dropped if the dialog is destroyed before the
    // time is up.
    QTimer::singleShot(AllTasksButtonDelayMs, this, &FileTransferDialogV2::delayHandle);
}

void FileTransferDialogV2::delayHandle()
{
    _settling = false;
    // Asks the queue again instead of flipping _running, since a click need not have changed what
    // runs.
    _running = queueRuns();
    _allTasksButton->setEnabled(true);
    // Has the last word on the enabled state: if both lists emptied meanwhile, it disables the
    // button again.
    refreshAllTasksButton(_running);
}

// Any non-zero value counts as running. Between a click and delayHandle this updates the label but
// leaves the button disabled.
void FileTransferDialogV2::updateAllTakesState(int running)
{
    _running = running != 0;
    refreshAllTasksButton(_running);
}
