#include "TrayMessageForm.h"

#include <QAbstractItemView>
#include <QFrame>
#include <QHBoxLayout>
#include <QListView>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

namespace {

QListView *rowList(QWidget *parent, const QString &name)
{
    auto *view = new QListView(parent);
    view->setObjectName(name);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->setUniformItemSizes(true);
    view->setFrameShape(QFrame::NoFrame);
    view->setMouseTracking(true);
    view->setStyleSheet(QStringLiteral("QListView#%1 { font-family: \"微软雅黑\"; font-size: 9pt; color: #6c6c6c;"
                                       " background: white; border: none; }"
                                       " QListView#%1::item { height: 28px; }")
                            .arg(name));
    return view;
}

QToolButton *linkButton(QWidget *parent, const QString &name)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    button->setStyleSheet(QStringLiteral("QToolButton#%1 { color: #0882d2; font-size: 9pt; border: none;"
                                         " background: transparent; }")
                              .arg(name));
    return button;
}

} // namespace

void TrayMessageForm::setupUi(QWidget *form)
{
    form->resize(318, 171);

    verticalLayout = new QVBoxLayout(form);
    verticalLayout->setSpacing(0);
    verticalLayout->setContentsMargins(0, 0, 0, 0);

    _trayMessageView = rowList(form, QStringLiteral("_trayMessageView"));
    verticalLayout->addWidget(_trayMessageView);

    auto *separatorRow = new QHBoxLayout;
    separatorRow->setContentsMargins(15, 0, 15, 0);
    _separetor = new QFrame(form);
    _separetor->setObjectName(QStringLiteral("_separetor"));
    _separetor->setFrameShape(QFrame::NoFrame);
    _separetor->setFixedHeight(1);
    _separetor->setStyleSheet(QStringLiteral("QFrame#_separetor { border: none; background-color: rgb(171, 171, 171); }"));
    _separetor->setAttribute(Qt::WA_StyledBackground);
    separatorRow->addWidget(_separetor);
    verticalLayout->addLayout(separatorRow);

    _uploadView = rowList(form, QStringLiteral("_uploadView"));
    verticalLayout->addWidget(_uploadView);
    _downloadView = rowList(form, QStringLiteral("_downloadView"));
    verticalLayout->addWidget(_downloadView);
    verticalLayout->addStretch();

    buttonLayout = new QHBoxLayout;
    // One pixel less at the bottom than the designer's 3: with the frame's shadow margins the
    // separator and this row fill the window's 80 pixels besides the rows exactly.
    buttonLayout->setContentsMargins(10, 5, 10, 2);
    _ignoreAllButton = linkButton(form, QStringLiteral("_ignoreAllButton"));
    _checkAllButton = linkButton(form, QStringLiteral("_checkAllButton"));
    buttonLayout->addWidget(_ignoreAllButton);
    buttonLayout->addStretch();
    buttonLayout->addWidget(_checkAllButton);
    verticalLayout->addLayout(buttonLayout);

    retranslateUi(form);
}

void TrayMessageForm::retranslateUi(QWidget *)
{
    _ignoreAllButton->setText(QStringLiteral("忽略全部"));
    _checkAllButton->setText(QStringLiteral("查看全部"));
}
