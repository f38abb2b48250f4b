// Shows the main window's widgets with demo rows and saves each as a PNG under
// build/screenshots/: the file list in its four view sizes, the address bar, the navigation
// buttons, the rename editor with its tip, the name dialog with a tip and the bare form of the
// main window on each of its three pages.
// Run it under a real X server: xvfb-run -a mainwindow_screenshots
#include "AddressBarWidget.h"
#include "CloudDiskButton.h"
#include "CloudDiskFileDetailDelegate.h"
#include "CloudDiskItemDelegate.h"
#include "CloudDiskTextEdit.h"
#include "CloudDiskView.h"
#include "CreateFolderDialog.h"
#include "DemoListing.h"
#include "DialogAutoAnswer.h"
#include "FrameLook.h"
#include "MainWindowLook.h"
#include "ScreenshotSaver.h"
#include "TipLabel.h"
#include "ui_CloudDiskWidget.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QStandardItemModel>
#include <QTextStream>
#include <QVBoxLayout>

namespace {

// The file list as the main window sets it up for a view size: 0 super large, 1 large,
// 2 middle, 3 detail.
bool saveListView(int viewMode, const QString &name)
{
    // There are three edges for four modes: detail, mode 3, has no cell edge, and the viewMode < 3
    // test below keeps it from reading past the array. Callers must pass 0 to 3.
    static const int cellEdges[] = {220, 120, 80};
    static const int iconKinds[] = {1, 2, 3, 4};
    QStandardItemModel model;
    // The icon kind is the mode plus one, which keeps each icon a little smaller than its cell:
    // mode 0 puts 210 px icons in cells of 220, mode 1 puts 110 in 120 and mode 2 puts 55 in 80.
    fillDemoListing(model, iconKinds[viewMode]);
    CloudDiskView view;
    view.setStyleSheet(QStringLiteral("CloudDiskView{background:white;border:none;}"));
    view.setModel(&model);
    view.setSelectionMode(QAbstractItemView::ExtendedSelection);
    view.setDragDropMode(QAbstractItemView::NoDragDrop);
    view.setResizeMode(QListView::Adjust);
    view.setMovement(QListView::Snap);
    // A view does not take ownership of its delegate, so both live here until the picture has been
    // taken, though only one of them is used.
    CloudDiskItemDelegate iconDelegate;
    CloudDiskFileDetailDelegate detailDelegate;
    if (viewMode < 3) {
        iconDelegate.setItemSize(cellEdges[viewMode]);
        view.setItemDelegate(&iconDelegate);
        view.setViewMode(QListView::IconMode);
        view.setSpacing(3);
    } else {
        view.setItemDelegate(&detailDelegate);
        view.setViewMode(QListView::ListMode);
        view.setSpacing(1);
    }
    // The largest cells need the wider window: 940 px has room for four cells of 220, where 640
    // would hold two.
    view.resize(viewMode == 0 ? 940 : 640, viewMode == 0 ? 470 : 300);
    view._currentFolderId = QStringLiteral("-1");
    view.show();
    // Row 4 is the docx report, the first row after the two folders and two photos, so each list
    // picture also shows how a selected row is drawn.
    view.selectionModel()->select(model.index(4, 0), QItemSelectionModel::Select);
    return gTestSaveScreenshot(&view, name);
}

bool saveAddressBar()
{
    QWidget strip;
    strip.setStyleSheet(QStringLiteral("background:white;"));
    auto *layout = new QVBoxLayout(&strip);
    auto *bar = new AddressBarWidget(&strip);
    // The cap applies to each name. Seven names may ask for up to 1050 px in a strip of 640, while
    // the three of the second bar stay within 450, so one picture shows a crowded path and a short
    // one.
    bar->setItemMaxWidth(150);
    bar->setPixmap(QPixmap(QStringLiteral(":/images/clouddisk/cloud_myclouddisk.png")));
    bar->setPathList({QStringLiteral("我的云盘"), QStringLiteral("项目资料"), QStringLiteral("2026"),
                      QStringLiteral("设计"), QStringLiteral("评审"), QStringLiteral("<b>粗体</b>目录"),
                      QStringLiteral("一个名字非常非常长的文件夹用来看省略号")});
    layout->addWidget(bar);
    auto *shortBar = new AddressBarWidget(&strip);
    shortBar->setItemMaxWidth(150);
    shortBar->setPathList({QStringLiteral("我的分享"), QStringLiteral("合同"), QStringLiteral("2026年")});
    layout->addWidget(shortBar);
    strip.resize(640, 90);
    strip.show();
    return gTestSaveScreenshot(&strip, QStringLiteral("address_bar"));
}

bool saveNavigationButtons()
{
    QWidget column;
    column.setStyleSheet(QStringLiteral("background:#f5f9fc;"));
    auto *layout = new QVBoxLayout(&column);
    layout->setSpacing(2);
    const QList<QPair<QString, QString>> buttons = {
        {QStringLiteral("我的云盘"), QStringLiteral("cloud_myclouddisk")}, {QStringLiteral("同步盘"), QStringLiteral("cloud_syncdisk")},
        {QStringLiteral("我的分享"), QStringLiteral("cloud_myshare")},     {QStringLiteral("TA人分享"), QStringLiteral("cloud_tashare")},
        {QStringLiteral("外链管理"), QStringLiteral("cloud_outchain")},    {QStringLiteral("回收站"), QStringLiteral("cloud_recycle")}};
    for (const auto &entry : buttons) {
        auto *button = new CloudDiskButton(&column);
        button->setCheckable(true);
        button->setFixedSize(150, 32);
        button->setText(entry.first);
        // One base name gives both pictures: cloud_recycle becomes cloud_recycle.png and
        // cloud_recycle_select.png. A new entry in the list above needs both files in the
        // resources.
        button->setPixmaps(QStringLiteral(":/images/clouddisk/%1.png").arg(entry.second),
                           QStringLiteral(":/images/clouddisk/%1_select.png").arg(entry.second));
        // Just the first button is checked, so the picture shows the selected look beside the
        // normal one.
        button->setChecked(entry.second == QLatin1String("cloud_myclouddisk"));
        layout->addWidget(button);
    }
    column.show();
    return gTestSaveScreenshot(&column, QStringLiteral("navigation_buttons"));
}

bool saveRenameEditor()
{
    QWidget list;
    list.setStyleSheet(QStringLiteral("background:white;"));
    list.resize(420, 160);
    auto *editor = new CloudDiskTextEdit(1, 200, 22, &list);
    editor->move(30, 30);
    editor->setFileName(QStringLiteral("年度报告.docx"));
    list.show();
    // Events run here so that the list and editor are really on screen before the typing starts,
    // and once more after it so that its effects are in place before the grab.
    QApplication::processEvents();
    editor->moveCursor(QTextCursor::End);
    // The slash is typed into the editor after setFileName, so it arrives as an edit of the text
    // and not as part of the name that was set.
    editor->insertPlainText(QStringLiteral("/"));
    QApplication::processEvents();
    // The tip is a window of its own: draw it into the picture where it stands.
    QImage picture = list.grab().toImage();
    if (TipLabel *tip = editor->tipLabel()) {
        // The painter lives only inside this block, so it has finished with the picture before the
        // picture is saved. Without a tip the block is skipped and the plain list is saved.
        QPainter painter(&picture);
        // The tip's position is in screen coordinates; mapping it to the list gives the place in
        // the picture, whose origin is the list's top left corner. Whatever falls outside the
        // list's 420 by 160 is cut off.
        painter.drawPixmap(list.mapFromGlobal(tip->pos()), tip->grab());
    }
    const QString path = gTestScreenshotPath(QStringLiteral("rename_editor_tip"));
    // The picture was put together by hand, so it is saved and reported here; gTestSaveScreenshot
    // takes a widget and would not include the tip.
    const bool saved = picture.save(path);
    QTextStream(stdout) << (saved ? "saved " : "could not save ") << path << "\n";
    return saved;
}

bool saveNameDialog()
{
    // Stays false unless the first callback runs and saves, so a dialog that never came up counts
    // as a failure.
    bool saved = false;
    CreateFolderDialog dialog;
    dialog.setWindowFlags(Qt::Dialog);
    dialog.setName(QStringLiteral("<b>报告</b>"));
    dialog.showTip(QStringLiteral("提示：文件“<b>报告</b>.txt”已存在"));
    DialogAutoAnswer::Scope answer([&](QDialog *shown) {
        saved = gTestSaveScreenshot(shown, QStringLiteral("name_dialog_tip"));
        return int(QDialog::Rejected);
    });
    // exec blocks until the dialog closes, so the picture has to be taken in the callback above,
    // and the scope must exist before this call. The Rejected it returns is what ends the dialog.
    dialog.exec();

    CreateFolderDialog empty(QStringLiteral("新建文件"));
    empty.setPlaceholderText(QStringLiteral("请输入文件的名字"));
    DialogAutoAnswer::Scope second([&](QDialog *shown) {
        // Combined with the first result, so a good second picture cannot hide a failed first one.
        saved &= gTestSaveScreenshot(shown, QStringLiteral("name_dialog_new_file"));
        return int(QDialog::Rejected);
    });
    empty.exec();
    return saved;
}

// The main window's form as its setup leaves it (the chat page), then on its other pages.
bool saveForm()
{
    // The form sits on a bare QWidget with none of the main window's logic behind it, so nothing
    // reacts to the page changes below and each page shows just what the form itself holds.
    QWidget holder;
    Ui::CloudDiskWidget form;
    form.setupUi(&holder);
    holder.show();
    bool saved = gTestSaveScreenshot(&holder, QStringLiteral("mainwindow_form"));
    form._cloud_stackedWidget->setCurrentIndex(0);
    saved &= gTestSaveScreenshot(&holder, QStringLiteral("mainwindow_form_cloud"));
    form._cloud_stackedWidget->setCurrentIndex(1);
    saved &= gTestSaveScreenshot(&holder, QStringLiteral("mainwindow_form_sync"));
    // The chat page's history and member pages, and the transfer panel slid open.
    form._cloud_stackedWidget->setCurrentIndex(2);
    // This inner stack is on the chat page, so the outer stack must already show page 2; otherwise
    // the change would not be visible in the picture.
    form._sessioncStackedWidget->setCurrentIndex(2);
    saved &= gTestSaveScreenshot(&holder, QStringLiteral("mainwindow_form_history"));
    form._sessioncStackedWidget->setCurrentIndex(3);
    saved &= gTestSaveScreenshot(&holder, QStringLiteral("mainwindow_form_members"));
    form._cloud_stackedWidget->setCurrentIndex(0);
    // Equal limits pin the panel at 220 px, so the layout gives it that height at once and no
    // slide has to be waited for.
    form._cloud_UpDownListWidget->setMaximumHeight(220);
    form._cloud_UpDownListWidget->setMinimumHeight(220);
    holder.resize(810, 760);
    saved &= gTestSaveScreenshot(&holder, QStringLiteral("mainwindow_form_transfers"));
    return saved;
}

} // namespace

int main(int argc, char *argv[])
{
    // Qt needs the application object before fonts, pixmaps or widgets can be used, so it comes
    // first. The fonts, pictures and style sheet follow before any widget is built, so that every
    // picture has the same look.
    QApplication application(argc, argv);
    gAppInstallFonts();
    gAppInitMainWindowPictures();
    application.setStyleSheet(gAppBaseStyleSheet());
    bool allSaved = true;
    // With &= the right side runs even after a failure, so one bad picture does not stop the rest;
    // && would skip them. The exit code is 1 if at least one of them failed.
    allSaved &= saveListView(0, QStringLiteral("list_super_large"));
    allSaved &= saveListView(1, QStringLiteral("list_large"));
    allSaved &= saveListView(2, QStringLiteral("list_middle"));
    allSaved &= saveListView(3, QStringLiteral("list_detail"));
    allSaved &= saveAddressBar();
    allSaved &= saveNavigationButtons();
    allSaved &= saveRenameEditor();
    allSaved &= saveNameDialog();
    allSaved &= saveForm();
    return allSaved ? 0 : 1;
}
