/*
 * Builds the widgets and layouts of the version history on a form supplied by the caller and
 * leaves their pointers in public members for the dialog to use. setupUi() creates everything from
 * top to bottom (count and buttons, separator line, table) and finishes with retranslateUi(),
 * which fills in the texts. The widgets belong to the form through Qt's parent relation, so this
 * object deletes none of them.
 */
#include "FilerRevisionWidget.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// The Chinese source text is both the lookup key and what is shown when no translation is found.
QString translated(const char *text)
{
    return QCoreApplication::translate("FilerRevisionWidget", text);
}

// The white background applies only to a form named Dialog_central_widget. The order of the button
// rules matters: a pressed button is also hovered, and of equally specific rules the last one
// wins.
const char kFormStyle[] =
    "#Dialog_central_widget{background-color:white;}"
    "QPushButton{font-family:\"微软雅黑\";color:#676767;"
    "border-image:url(:/images/base/bg_common_normal.png);}"
    "QPushButton:hover{border-image:url(:/images/base/bg_common_hover.png);}"
    "QPushButton:pressed{color:white;border-image:url(:/images/base/bg_common_pressed.png);}"
    "QPushButton:disabled{border-image:url(:/images/base/bg_common_disable.png);}";

// The table has no top border because the separator line above it already draws one in the same
// colour. The item height of 60 is repeated in the default section size below; change both
// together.
const char kTableStyle[] =
    "QTableView{background-color:white;color:#6c6c6c;font:9pt \"微软雅黑\";"
    "selection-background-color:#fffce9;selection-color:#6c6c6c;"
    "border:1px solid #dfdfdf;border-top:none;}"
    "QTableView::item{height:60px;}"
    "QTableView::item:selected{background-color:#fffce9;color:#6c6c6c;}"
    "QHeaderView::section{height:35px;background-color:#fafafa;color:#7a7a7a;font-size:12px;"
    "border:none;border-bottom:1px solid #dfdfdf;}"
    "QScrollBar::sub-line:vertical{height:31px;background-color:#d0e8f7;border-bottom:1px solid #c3dae9;"
    "subcontrol-position:top;subcontrol-origin:margin;}";

QPushButton *makeButton(QWidget *form, const char *name, const char *icon, const QSize &iconSize)
{
    auto *button = new QPushButton(form);
    button->setObjectName(QString::fromLatin1(name));
    button->setFixedSize(115, 33);
    button->setFlat(true);
    // A click on a button leaves the keyboard focus in the table.
    button->setFocusPolicy(Qt::NoFocus);
    // No row is current before the list has loaded; the dialog enables the buttons once one is.
    button->setEnabled(false);
    button->setIcon(QIcon(QString::fromLatin1(icon)));
    button->setIconSize(iconSize);
    return button;
}

} // namespace

void FilerRevisionWidget::setupUi(QWidget *form)
{
    // A name given by the caller is kept, because the style sheet selects the form by name.
    if (form->objectName().isEmpty())
        form->setObjectName(QStringLiteral("FilerRevisionWidget"));
    form->setFixedSize(630, 400);
    form->setStyleSheet(QString::fromUtf8(kFormStyle));

    verticalLayout = new QVBoxLayout(form);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(0);
    verticalLayout->setContentsMargins(0, 0, 0, 0);

    // Created without a parent; addLayout() below hands it to the vertical layout.
    horizontalLayout_4 = new QHBoxLayout();
    horizontalLayout_4->setObjectName(QStringLiteral("horizontalLayout_4"));
    horizontalLayout_4->setSpacing(6);
    horizontalLayout_4->setContentsMargins(16, 2, 12, 2);
    _label = new QLabel(form);
    _label->setObjectName(QStringLiteral("_label"));
    _label->setFixedHeight(50);
    _label->setStyleSheet(QStringLiteral("font:9pt \"微软雅黑\";color:#7a7a7a;"));
    horizontalLayout_4->addWidget(_label);
    // Takes up the spare width and so pushes the buttons to the right edge.
    horizontalLayout_4->addItem(new QSpacerItem(98, 35, QSizePolicy::Expanding, QSizePolicy::Minimum));
    _restoreButton = makeButton(form, "_restoreButton", ":/images/historyversion/restore.png", QSize(20, 20));
    horizontalLayout_4->addWidget(_restoreButton);
    _downloadButton = makeButton(form, "_downloadButton", ":/images/historyversion/download.png", QSize(22, 20));
    horizontalLayout_4->addWidget(_downloadButton);
    _deleteButton = makeButton(form, "_deleteButton", ":/images/historyversion/delete.png", QSize(20, 20));
    horizontalLayout_4->addWidget(_deleteButton);
    verticalLayout->addLayout(horizontalLayout_4);

    line = new QFrame(form);
    line->setObjectName(QStringLiteral("line"));
    line->setFrameShape(QFrame::NoFrame);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("#line{background-color:#dfdfdf;border:none;}"));
    verticalLayout->addWidget(line);

    _historyDetailView = new QTableView(form);
    _historyDetailView->setObjectName(QStringLiteral("_historyDetailView"));
    _historyDetailView->viewport()->setCursor(Qt::ArrowCursor);
    _historyDetailView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The first four columns have set widths and the last one takes the remainder, so there is
    // nothing to scroll sideways.
    _historyDetailView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _historyDetailView->setAlternatingRowColors(true);
    // One whole row at a time, to match the dialog, which acts on a single current row.
    _historyDetailView->setSelectionMode(QAbstractItemView::SingleSelection);
    _historyDetailView->setSelectionBehavior(QAbstractItemView::SelectRows);
    _historyDetailView->setTextElideMode(Qt::ElideMiddle);
    _historyDetailView->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    _historyDetailView->setShowGrid(false);
    _historyDetailView->horizontalHeader()->setStretchLastSection(true);
    _historyDetailView->verticalHeader()->setVisible(false);
    // The hidden vertical header still decides the row height.
    _historyDetailView->verticalHeader()->setDefaultSectionSize(60);
    _historyDetailView->setStyleSheet(QString::fromUtf8(kTableStyle));
    // The table gets what the button row (50 + 2 + 2) and the line (1) leave of 400 pixels: 345,
    // enough for the 35 pixel header and five rows.
    verticalLayout->addWidget(_historyDetailView);

    // Comes last, since it writes to the label and buttons created above.
    retranslateUi(form);
}

void FilerRevisionWidget::retranslateUi(QWidget *form)
{
    form->setWindowTitle(translated("Form"));
    // Each call puts the count back to zero; the dialog writes the real number when a load ends.
    _label->setText(translated("共有 0 条记录"));
    _restoreButton->setText(translated("恢复此版本"));
    _downloadButton->setText(translated("下载此版本"));
    _deleteButton->setText(translated("删除此版本"));
}
