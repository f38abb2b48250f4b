/*
 * Builds the about form in code: a logo beside the version row, a product line below, and a
 * centred notice at the bottom. The version and year labels are created empty for the caller to
 * fill, and the label pointers hold nothing usable until setupUi() has run.
 */
#include "AboutWidget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

namespace {

// The label becomes a child of the given widget, which deletes it; the pointers kept in
// AboutWidget do not own it.
QLabel *makeLabel(QWidget *parent, const char *name, const QString &text = QString())
{
    auto *label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setText(text);
    return label;
}

} // namespace

void AboutWidget::setupUi(QWidget *form)
{
    form->setObjectName(QStringLiteral("AboutWidget"));
    form->setFixedSize(300, 210);
    form->setStyleSheet(QStringLiteral("QLabel{font:9pt \"微软雅黑\";color:#85888a;}"));

    // Constructed with the form, this layout is installed on it at once; the inner rows have no
    // parent until addLayout() hands them over.
    auto *layout = new QVBoxLayout(form);
    layout->setContentsMargins(20, 12, 20, 12);
    layout->setSpacing(4);

    auto *top = new QHBoxLayout();
    top->setSpacing(12);
    label_8 = makeLabel(form, "label_8");
    label_8->setFixedSize(74, 82);
    label_8->setPixmap(QPixmap(QStringLiteral(":/images/about/about_logo.png")));
    top->addWidget(label_8);

    auto *versionRow = new QHBoxLayout();
    versionRow->setSpacing(0);
    versionInfoLabel = makeLabel(form, "versionInfoLabel", QStringLiteral("版本号："));
    versionInfoLabel->setFixedSize(48, 22);
    _versionInfo = makeLabel(form, "_versionInfo");
    _versionInfo->setFixedHeight(22);
    versionRow->addWidget(versionInfoLabel);
    versionRow->addWidget(_versionInfo);
    top->addLayout(versionRow);
    layout->addLayout(top);
    layout->addStretch();

    label_3 = makeLabel(form, "label_3", QStringLiteral("书匣 企业云盘客户端"));
    label_3->setFixedHeight(22);
    label_3->setAlignment(Qt::AlignCenter);
    layout->addWidget(label_3);

    auto *noticeRow = new QHBoxLayout();
    noticeRow->setSpacing(0);
    noticeRow->addStretch();
    label_4 = makeLabel(form, "label_4", QStringLiteral("Copyright © "));
    _year_label = makeLabel(form, "_year_label");
    label_6 = makeLabel(form, "label_6", QStringLiteral(" 保留所有权利"));
    // The notice is three labels so that the year part can be set alone; the stretches on both
    // sides keep them together in the middle.
    for (QLabel *part : {label_4, _year_label, label_6}) {
        part->setMaximumWidth(160);
        noticeRow->addWidget(part);
    }
    noticeRow->addStretch();
    layout->addLayout(noticeRow);
}
