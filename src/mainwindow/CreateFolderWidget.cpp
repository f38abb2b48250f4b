/*
 * Builds the widgets of the name dialog in code: an outer column with the field and its tip in the
 * middle and a 40-pixel button strip at the bottom. setupUi() creates everything under the given
 * form, so Qt's parent ownership deletes the widgets and this class needs no destructor. It ends
 * with retranslateUi(), which sets the texts and can run again later without rebuilding anything.
 */
#include "CreateFolderWidget.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {

// The context string is part of the lookup key: a translation is found only if it is filed under
// the same context.
QString translated(const char *text)
{
    return QCoreApplication::translate("CreateFolderWidget", text);
}

} // namespace

void CreateFolderWidget::setupUi(QWidget *form)
{
    // A name the caller has already given the form is kept.
    if (form->objectName().isEmpty())
        form->setObjectName(QStringLiteral("CreateFolderWidget"));
    form->resize(290, 186);

    verticalLayout_2 = new QVBoxLayout(form);
    verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));
    verticalLayout_2->setSpacing(0);
    verticalLayout_2->setContentsMargins(0, 0, 0, 0);
    // This stretch and the equal one after the field share the spare height, which keeps the field
    // and its tip vertically centred above the button strip.
    verticalLayout_2->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));

    // Created without a parent; addLayout() below hands it to the outer layout, which then owns
    // it.
    verticalLayout = new QVBoxLayout();
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(8);
    // Only the left and right margins become 17; top and bottom keep the layout's defaults, so
    // those are read first.
    const QMargins defaults = verticalLayout->contentsMargins();
    verticalLayout->setContentsMargins(17, defaults.top(), 17, defaults.bottom());

    _folderNamelineEdit = new QLineEdit(form);
    _folderNamelineEdit->setObjectName(QStringLiteral("_folderNamelineEdit"));
    _folderNamelineEdit->setMinimumSize(250, 30);
    // Tab does not stop at the field, but a click or an explicit setFocus() still gives it the
    // focus.
    _folderNamelineEdit->setFocusPolicy(Qt::ClickFocus);
    _folderNamelineEdit->setContextMenuPolicy(Qt::NoContextMenu);
    _folderNamelineEdit->setStyleSheet(
        QStringLiteral("border: 1px solid rgb(164, 190, 200);\nfont: 9pt \"微软雅黑\";"));
    verticalLayout->addWidget(_folderNamelineEdit);

    _information = new QLabel(form);
    _information->setObjectName(QStringLiteral("_information"));
    _information->setStyleSheet(QStringLiteral("color:red;"));
    // Tips can carry a name the caller chose (a file that already exists): never markup.
    _information->setTextFormat(Qt::PlainText);
    verticalLayout->addWidget(_information);
    verticalLayout_2->addLayout(verticalLayout);
    verticalLayout_2->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));

    widget_6 = new QWidget(form);
    widget_6->setObjectName(QStringLiteral("widget_6"));
    widget_6->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    widget_6->setMinimumSize(0, 40);
    // 16777215 is Qt's limit for a widget's size, so the width stays free while the equal minimum
    // and maximum height fix the strip at 40 pixels.
    widget_6->setMaximumSize(16777215, 40);
    widget_6->setAttribute(Qt::WA_StyledBackground);
    // The selector matches the object name set above, so the border and background apply to the
    // strip alone and don't spread to the buttons in it; renaming the object would lose the style.
    widget_6->setStyleSheet(QStringLiteral("#widget_6{border-top:1px solid #A2D2ED;border-bottom-left-radius:5px;"
                                           "border-bottom-right-radius:5px;background:#d0e8f7;}"));
    horizontalLayout_3 = new QHBoxLayout(widget_6);
    horizontalLayout_3->setObjectName(QStringLiteral("horizontalLayout_3"));
    horizontalLayout_3->setSpacing(7);
    horizontalLayout_3->setContentsMargins(0, 2, 8, 0);
    // Takes up the spare width, which pushes both buttons to the right edge.
    horizontalLayout_3->addItem(new QSpacerItem(69, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));

    _okButton = new QPushButton(widget_6);
    _okButton->setObjectName(QStringLiteral("_okButton"));
    _okButton->setFixedSize(74, 28);
    // Reached by Tab (Space presses them); a click leaves the focus in the name field.
    _okButton->setFocusPolicy(Qt::TabFocus);
    _okButton->setAutoFillBackground(false);
    _okButton->setDefault(true);
    _okButton->setAutoDefault(true);
    _okButton->setStyleSheet(QStringLiteral(
        "QPushButton{color:white;font-family:\"微软雅黑\";border-image:url(:/images/base/bg_button_normal.png);}"
        "QPushButton:hover{border-image:url(:/images/base/bg_button_hover.png);}"
        "QPushButton:pressed{border-image:url(:/images/base/bg_button_pressed.png);}"
        "QPushButton:disabled{color:#95c6e0;border-image:url(:/images/base/bg_disabled_button.png);}"));
    horizontalLayout_3->addWidget(_okButton);

    CancelButton = new QPushButton(widget_6);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    CancelButton->setFixedSize(74, 28);
    CancelButton->setFocusPolicy(Qt::TabFocus);
    CancelButton->setStyleSheet(QStringLiteral(
        "QPushButton{color:#676767;font-family:\"微软雅黑\";border-image:url(:/images/base/bg_common_normal.png);}"
        "QPushButton:hover{border-image:url(:/images/base/bg_common_hover.png);}"
        "QPushButton:pressed{color:white;border-image:url(:/images/base/bg_common_pressed.png);}"
        "QPushButton:disabled{border-image:url(:/images/base/bg_common_disable.png);}"));
    horizontalLayout_3->addWidget(CancelButton);
    verticalLayout_2->addWidget(widget_6);

    // Comes last because it uses the field, the label and both buttons, which must exist by then.
    retranslateUi(form);
}

void CreateFolderWidget::retranslateUi(QWidget *form)
{
    form->setWindowTitle(translated("circle_createdFolder"));
    _folderNamelineEdit->setPlaceholderText(translated("请输入文件夹的名字"));
    // An initial text only: the dialog hides the label after setup and replaces the text with each
    // tip it shows.
    _information->setText(translated("提示：文件夹名称不能超过200个字。"));
    _okButton->setText(translated("确 定"));
    CancelButton->setText(translated("取 消"));
}
