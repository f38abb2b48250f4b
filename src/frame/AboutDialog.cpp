/*
 * Fills the about box: the AboutWidget form goes into the dialog's form holder, then the
 * executable's product version and the current year are written into its labels. setupUi() must
 * come first, as it creates those labels.
 */
#include "AboutDialog.h"

#include "AboutWidget.h"
#include "FileVersionInfo.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QLabel>

AboutDialog::AboutDialog(QWidget *parent)
    : BaseDialog(parent)
    , ui(std::make_unique<AboutWidget>())
{
    setTitle(QStringLiteral("关于"));
    setTitleLabelVisible(false);

    ui->setupUi(addFormHolder());

    setTitleBarBackground(QStringLiteral(":/images/login/login.png"));
    setTitleBarHeight(150);
    setTitleBarWidth(300);
    resize(300, 210);

    FileVersionInfo info;
    info.load(QDir::toNativeSeparators(QCoreApplication::applicationFilePath()));
    ui->_versionInfo->setText(shownVersion(info.productVersion()));
    ui->_year_label->setText(QDateTime::currentDateTime().toString(QStringLiteral("yyyy")) + QLatin1Char(' ')
                             + holderName());
    info.clear();
}

// Defined here, where AboutWidget is complete: the header only forward-declares it, and unique_ptr
// needs the full type to delete it.
AboutDialog::~AboutDialog() = default;

QString AboutDialog::shownVersion(const QString &productVersion)
{
    // 3.2.1.4567 gives 3.2.1; a shorter 3.2 stays as it is.
    return productVersion.section(QLatin1Char('.'), 0, 2);
}

QString AboutDialog::holderName()
{
    return QStringLiteral("书匣软件");
}
