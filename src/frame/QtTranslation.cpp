#include "QtTranslation.h"

#include <QCoreApplication>
#include <QDebug>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

bool gAppInstallQtTranslation(QTranslator &translator)
{
    // Calendars and dates take their month and day names from the default locale, not from the
    // translation: the client speaks Chinese whatever the session's language.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    const QString folder = QLibraryInfo::location(QLibraryInfo::TranslationsPath);
    if (!translator.load(QStringLiteral("qtbase_zh_CN"), folder)) {
        qWarning() << "Qt's Chinese texts (qtbase_zh_CN.qm) are not in" << folder
                   << "- install qttranslations5-l10n; Qt's dialogs show English";
        return false;
    }
    return QCoreApplication::installTranslator(&translator);
}
