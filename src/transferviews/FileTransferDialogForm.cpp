/*
 * Builds the dialog's widget tree by hand: a tab widget that fills the form, with one tree view on
 * each page. setupUi makes the pages through listPage, then keeps both the page and the view
 * pointers, because retranslateUi finds a tab by its page. The widgets end up owned by their Qt
 * parents, so the members here only refer to them.
 */
#include "FileTransferDialogForm.h"

#include "FileTransferTreeViewV2.h"

#include <QTabWidget>
#include <QVBoxLayout>
#include <QWidget>

namespace {

const char *const FormStyleSheet =
    "QTreeView { border: none; background: white; alternate-background-color: #f7f9fb; font-size: 9pt; color: #333333; }"
    " QTreeView::item { height: 40px; }"
    " QHeaderView::section { height: 32px; border: none; border-bottom: 1px solid #dbdbdb; background: #f3f4f6;"
    " color: #6c6c6c; padding-left: 4px; }"
    " QTabWidget::pane { border: none; border-top: 1px solid #dbdbdb; }"
    " QTabBar::tab { min-width: 80px; height: 32px; color: #6c6c6c; background: transparent; border: none; }"
    " QTabBar::tab:selected { color: #1f64ba; border-bottom: 2px solid #1f64ba; }";

// Returns the page and hands its view back through the out-parameter.
QWidget *listPage(QTabWidget *tabs, FileTransferTreeViewV2 **view, const QString &name)
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    *view = new FileTransferTreeViewV2(page);
    (*view)->setObjectName(name);
    (*view)->setFocusPolicy(Qt::ClickFocus);
    (*view)->setAlternatingRowColors(true);
    (*view)->setSelectionMode(QAbstractItemView::SingleSelection);
    (*view)->setSelectionBehavior(QAbstractItemView::SelectRows);
    (*view)->setTextElideMode(Qt::ElideMiddle);
    (*view)->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    (*view)->setIndentation(12);
    layout->addWidget(*view);
    // The page was made without a parent and gets one here. Its title stays empty until
    // retranslateUi sets it.
    tabs->addTab(page, QString());
    return page;
}

} // namespace

void FileTransferDialogForm::setupUi(QWidget *form)
{
    form->resize(428, 425);
    form->setStyleSheet(QString::fromUtf8(FormStyleSheet));
    verticalLayout = new QVBoxLayout(form);
    verticalLayout->setSpacing(0);
    verticalLayout->setContentsMargins(0, 0, 0, 0);
    _tabWidget = new QTabWidget(form);
    _tabWidget->setObjectName(QStringLiteral("_tabWidget"));
    // addTab appends, so the order of these three calls fixes the tab indexes: uploads 0,
    // downloads 1, history 2.
    _tabUp = listPage(_tabWidget, &_tableViewUp, QStringLiteral("_tableViewUp"));
    _tabDown = listPage(_tabWidget, &_tableViewDown, QStringLiteral("_tableViewDown"));
    _tabFinished = listPage(_tabWidget, &_tableViewFinished, QStringLiteral("_tableViewFinished"));
    verticalLayout->addWidget(_tabWidget);
    // A single click is enough to run onDoubleClicked. The view is both sender and receiver, so
    // the connection ends with it.
    for (FileTransferTreeViewV2 *view : {_tableViewUp, _tableViewDown, _tableViewFinished})
        QObject::connect(view, &QTreeView::clicked, view, &FileTransferTreeViewV2::onDoubleClicked);
    // Has to follow the listPage calls, since it looks up the pages they return.
    retranslateUi(form);
    _tabWidget->setCurrentIndex(0);
}

void FileTransferDialogForm::retranslateUi(QWidget *form)
{
    form->setWindowTitle(QStringLiteral("FileTransferDialog"));
    _tabWidget->setTabText(_tabWidget->indexOf(_tabUp), QStringLiteral("上 传"));
    _tabWidget->setTabText(_tabWidget->indexOf(_tabDown), QStringLiteral("下 载"));
    _tabWidget->setTabText(_tabWidget->indexOf(_tabFinished), QStringLiteral("历史记录"));
}
