/*
 * Lays out the properties form by hand: a grid of caption and value rows, a stretch that takes up
 * spare height, and a row of buttons at the bottom. Small helpers give captions, values, lines and
 * buttons their common look, so a change of style belongs there. setupUi leaves the value labels
 * empty for its caller to fill, and ends with retranslateUi, which sets the captions and button
 * texts.
 */
#include "FilePropertyWidget.h"

#include <QCoreApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {

// The context string must match the translation files; text without a translation comes back
// unchanged.
QString translated(const char *text)
{
    return QCoreApplication::translate("FilePropertyWidget", text);
}

// Captions and values share a height, so every row keeps its place whichever rows are hidden.
constexpr int kRowHeight = 28;
// Width of the empty column 0. As the grid has no horizontal spacing, the caption column starts
// exactly 60 px from the left.
constexpr int kIndent = 60;

// Captions are right-aligned and values left-aligned, so the two meet at the border between
// columns 1 and 2.
QLabel *makeCaption(QWidget *form, const char *name)
{
    auto *caption = new QLabel(form);
    caption->setObjectName(QString::fromLatin1(name));
    caption->setMinimumHeight(kRowHeight);
    caption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return caption;
}

QLabel *makeValue(QWidget *form, const char *name)
{
    auto *value = new QLabel(form);
    value->setObjectName(QString::fromLatin1(name));
    value->setMinimumSize(60, kRowHeight);
    value->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Names and times come from the server: shown as they are, never as markup.
    value->setTextFormat(Qt::PlainText);
    return value;
}

// The line is a frame without a frame shape: what shows is the background colour of a widget 1 px
// high. The selector is built from the object name, so "line_9" gives "#line_9{...}" and the rule
// touches nothing else.
QFrame *makeLine(QWidget *form, const char *name)
{
    auto *line = new QFrame(form);
    line->setObjectName(QString::fromLatin1(name));
    line->setFrameShape(QFrame::NoFrame);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("#%1{background-color:#dfdfdf;border:none;}").arg(QString::fromLatin1(name)));
    return line;
}

QPushButton *makeButton(QWidget *form, const char *name)
{
    auto *button = new QPushButton(form);
    button->setObjectName(QString::fromLatin1(name));
    button->setFocusPolicy(Qt::NoFocus);
    // In a dialog, push buttons are auto-default unless told otherwise, and Enter could then press
    // one of them, delete included.
    button->setAutoDefault(false);
    // 108 x 26 inside a 1 px border: 110 x 28 in all.
    button->setStyleSheet(QStringLiteral(
        "QPushButton{min-width:108px;max-width:108px;min-height:26px;max-height:26px;padding:0px;"
        "border:1px solid #8fc0dd;border-radius:2px;background-color:white;color:#676767;"
        "font:9pt \"微软雅黑\";}"
        "QPushButton:hover{color:rgb(0, 68, 206);}"));
    return button;
}

// Uses the two middle columns; column 0 is the indent and column 3 the stretch.
void addRow(QGridLayout *grid, int row, QLabel *caption, QLabel *value)
{
    grid->addWidget(caption, row, 1);
    grid->addWidget(value, row, 2);
}

} // namespace

void FilePropertyWidget::setupUi(QWidget *form)
{
    if (form->objectName().isEmpty())
        form->setObjectName(QStringLiteral("FilePropertyWidget"));
    form->resize(626, 360);
    // This minimum is the firm limit; the size above is only a starting value that the surrounding
    // layout may change.
    form->setMinimumSize(600, 360);
    form->setStyleSheet(QStringLiteral("QLabel{font:9pt \"微软雅黑\";color:#85888a;}"));

    verticalLayout = new QVBoxLayout(form);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(0);
    verticalLayout->setContentsMargins(0, 0, 0, 0);

    // Column 0 indents the rows; the lines span every column and so the whole width.
    gridLayout = new QGridLayout();
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    gridLayout->setContentsMargins(0, 20, 0, 0);
    gridLayout->setHorizontalSpacing(0);
    // With all rows at their minimum height the grid takes 20 + 5 x 28 + 1 + 5 x 6 = 191 px: top
    // margin, rows, line and gaps.
    gridLayout->setVerticalSpacing(6);
    // A column is as wide as its widest cell, so one spacer in row 0 sets the indent for every
    // row.
    gridLayout->addItem(new QSpacerItem(kIndent, 20, QSizePolicy::Fixed, QSizePolicy::Minimum), 0, 0);
    // Takes the spare width, which keeps the values next to their captions when the form grows.
    gridLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 3);

    label = makeCaption(form, "label");
    _creater_label = makeValue(form, "_creater_label");
    addRow(gridLayout, 0, label, _creater_label);
    label_3 = makeCaption(form, "label_3");
    _createTime_label = makeValue(form, "_createTime_label");
    addRow(gridLayout, 1, label_3, _createTime_label);
    _fileSizeTip = makeCaption(form, "_fileSizeTip");
    _fileSize_label = makeValue(form, "_fileSize_label");
    addRow(gridLayout, 2, _fileSizeTip, _fileSize_label);

    line_9 = makeLine(form, "line_9");
    // Row 3, from column 0, one row high and four columns wide. The rows above are 0 to 2, those
    // below 4 and 5, so a new row means renumbering what follows.
    gridLayout->addWidget(line_9, 3, 0, 1, 4);

    _lastModifier_tip = makeCaption(form, "_lastModifier_tip");
    _lastModifier_label = makeValue(form, "_lastModifier_label");
    addRow(gridLayout, 4, _lastModifier_tip, _lastModifier_label);
    _lastModifyTime_tip = makeCaption(form, "_lastModifyTime_tip");
    _lastModifyTime_label = makeValue(form, "_lastModifyTime_label");
    addRow(gridLayout, 5, _lastModifyTime_tip, _lastModifyTime_label);
    verticalLayout->addLayout(gridLayout);
    // Absorbs the spare height and so holds the second line and the buttons at the bottom edge.
    verticalLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));

    line_8 = makeLine(form, "line_8");
    verticalLayout->addWidget(line_8);

    horizontalLayout = new QHBoxLayout();
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setSpacing(7);
    horizontalLayout->setContentsMargins(0, 6, 9, 9);
    // Pushes the buttons to the right, 9 px from the edge. Together they take 3 x 110 + 2 x 7 =
    // 344 px.
    horizontalLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    _restoreFile_btn = makeButton(form, "_restoreFile_btn");
    horizontalLayout->addWidget(_restoreFile_btn);
    _deleteFile_btn = makeButton(form, "_deleteFile_btn");
    horizontalLayout->addWidget(_deleteFile_btn);
    _cancel_btn = makeButton(form, "_cancel_btn");
    horizontalLayout->addWidget(_cancel_btn);
    verticalLayout->addLayout(horizontalLayout);

    // Comes last because it writes to labels and buttons that must already exist.
    retranslateUi(form);
}

void FilePropertyWidget::retranslateUi(QWidget *form)
{
    form->setWindowTitle(translated("FilePropertyWidget"));
    label->setText(translated("创建人："));
    label_3->setText(translated("创建时间："));
    _fileSizeTip->setText(translated("文件大小："));
    _lastModifier_tip->setText(translated("最后修改人："));
    _lastModifyTime_tip->setText(translated("最后修改时间："));
    _restoreFile_btn->setText(translated("还原"));
    _restoreFile_btn->setToolTip(translated("还原选中文件"));
    _deleteFile_btn->setText(translated("删除"));
    _deleteFile_btn->setToolTip(translated("删除选中文件"));
    _cancel_btn->setText(translated("取消"));
    _cancel_btn->setToolTip(translated("取消"));
}
