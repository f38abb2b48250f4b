/*
 * Builds the feed's form in code: setupUi styles the given widget, lays one table into it without
 * margins and ends by setting the title through retranslateUi. It has to run before either member
 * pointer is used. Layout and table are children of the form, so Qt deletes them with it and
 * nothing is freed here.
 */
#include "CircleDiskActionFlowWidget.h"

#include "CSActionFlowTableView.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QHeaderView>
#include <QVBoxLayout>
#include <QWidget>

void CircleDiskActionFlowWidget::setupUi(QWidget *form)
{
    // A name the caller has already given is kept.
    if (form->objectName().isEmpty())
        form->setObjectName(QStringLiteral("CircleDiskActionFlowWidget"));
    form->resize(539, 300);
    form->setLayoutDirection(Qt::LeftToRight);
    form->setStyleSheet(QStringLiteral(
        "QTableView{background-color:#ffffff;color:#6c6c6c;font:9pt \"微软雅黑\";"
        "border:1px solid #dfdfdf;border-top:none;"
        "border-bottom-left-radius:5px;border-bottom-right-radius:5px;"
        "outline:none;alternate-background-color:#e1eff8;}"
        "QTableView::item{height:60px;border-bottom:1px solid #dfdfdf;}"
        "QTableView::item:selected{color:#6c6c6c;background-color:#fff7e5;}"));

    verticalLayout = new QVBoxLayout(form);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(0);
    verticalLayout->setContentsMargins(0, 0, 0, 0);

    _tableView = new CSActionFlowTableView(form);
    _tableView->setObjectName(QStringLiteral("_tableView"));
    _tableView->setFocusPolicy(Qt::ClickFocus);
    _tableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _tableView->setAutoScroll(false);
    _tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _tableView->setAlternatingRowColors(true);
    _tableView->setSelectionMode(QAbstractItemView::SingleSelection);
    _tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    _tableView->setTextElideMode(Qt::ElideLeft);
    // The scroll bar then counts pixels, the unit of the table's 20 pixel wheel threshold; counted
    // per item, 20 would mean 20 rows.
    _tableView->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    _tableView->setShowGrid(false);
    _tableView->setCornerButtonEnabled(false);
    _tableView->horizontalHeader()->setVisible(false);
    _tableView->verticalHeader()->setVisible(false);
    // Matches the 60px item height in the style sheet above; change both together.
    _tableView->verticalHeader()->setDefaultSectionSize(60);
    verticalLayout->addWidget(_tableView);

    retranslateUi(form);
}

void CircleDiskActionFlowWidget::retranslateUi(QWidget *form)
{
    form->setWindowTitle(QCoreApplication::translate("CircleDiskActionFlowWidget", "Form"));
}
