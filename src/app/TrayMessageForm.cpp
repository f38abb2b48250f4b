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
    form->setObjectName(QStringLiteral("TrayMessage"));
    form->resize(318, 171);
    form->setAutoFillBackground(true);
    form->setStyleSheet(QStringLiteral("QWidget#TrayMessage { background: white; }"));

    verticalLayout = new QVBoxLayout(form);
    verticalLayout->setSpacing(0);
    verticalLayout->setContentsMargins(0, 0, 0, 0);

    _trayMessageView = rowList(form, QStringLiteral("_trayMessageView"));
    verticalLayout->addWidget(_trayMessageView);

    auto *separatorRow = new QHBoxLayout;
    separatorRow->setContentsMargins(15, 0, 15, 0);
    _separetor = new QFrame(form);
    _separetor->setObjectName(QStringLiteral("_separetor"));
    _separetor->setFrameShape(QFrame::HLine);
    _separetor->setFixedHeight(1);
    _separetor->setStyleSheet(QStringLiteral("QFrame#_separetor { border: none; background: rgb(171, 171, 171); }"));
    separatorRow->addWidget(_separetor);
    verticalLayout->addLayout(separatorRow);

    _uploadView = rowList(form, QStringLiteral("_uploadView"));
    verticalLayout->addWidget(_uploadView);
    _downloadView = rowList(form, QStringLiteral("_downloadView"));
    verticalLayout->addWidget(_downloadView);
    verticalLayout->addStretch();

    buttonLayout = new QHBoxLayout;
    buttonLayout->setContentsMargins(10, 5, 10, 3);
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
