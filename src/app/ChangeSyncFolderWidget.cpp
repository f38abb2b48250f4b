/*
 * Builds the controls of the sync folder form and arranges them as a caption, a path row, a red
 * tip line and two buttons at the bottom. setupUi creates each widget as a child of the form
 * passed in, so that form owns them and the pointers kept here are valid only while it lives. The
 * pointers are null until setupUi has run, so it has to come before any use of them. Nothing is
 * connected here: the dialog that shows the form wires the buttons.
 */
#include "ChangeSyncFolderWidget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

void ChangeSyncFolderWidget::setupUi(QWidget *form)
{
    form->setFixedSize(330, 184);
    label = new QLabel(QStringLiteral("使用以下存储路径"), form);
    label->setObjectName(QStringLiteral("label"));
    _pathEdit = new QLineEdit(form);
    _pathEdit->setObjectName(QStringLiteral("_pathEdit"));
    _pathEdit->setFixedHeight(26);
    _changePathButton = new QPushButton(QStringLiteral("更改"), form);
    _changePathButton->setObjectName(QStringLiteral("_changePathButton"));
    _changePathButton->setFocusPolicy(Qt::NoFocus);
    _changePathButton->setFixedSize(60, 26);
    _tip_label = new QLabel(form);
    _tip_label->setObjectName(QStringLiteral("_tip_label"));
    _tip_label->setStyleSheet(QStringLiteral("color: rgb(255, 0, 0);"));
    // Tips quote names from outside (file systems, folders): never markup.
    _tip_label->setTextFormat(Qt::PlainText);
    _okButton = new QPushButton(QStringLiteral("确 定"), form);
    _okButton->setObjectName(QStringLiteral("_okButton"));
    _okButton->setDefault(true);
    _okButton->setFocusPolicy(Qt::NoFocus);
    _okButton->setFixedSize(95, 28);
    CancelButton = new QPushButton(QStringLiteral("取 消"), form);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    CancelButton->setFocusPolicy(Qt::NoFocus);
    CancelButton->setFixedSize(95, 28);
    QWidget::setTabOrder(_okButton, CancelButton);
    QWidget::setTabOrder(CancelButton, _changePathButton);

    auto *pathRow = new QHBoxLayout;
    pathRow->setSpacing(6);
    pathRow->addWidget(_pathEdit);
    pathRow->addWidget(_changePathButton);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(_okButton);
    buttons->addSpacing(10);
    buttons->addWidget(CancelButton);
    // Constructing the layout with the form installs it there; the two rows, made without a
    // parent, are adopted by addLayout below.
    auto *layout = new QVBoxLayout(form);
    layout->setContentsMargins(20, 18, 20, 16);
    layout->setSpacing(8);
    layout->addWidget(label);
    layout->addLayout(pathRow);
    layout->addWidget(_tip_label);
    // The stretch takes the spare height, which keeps the buttons at the bottom.
    layout->addStretch();
    layout->addLayout(buttons);
}
