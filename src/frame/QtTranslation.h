#pragma once

class QTranslator;

// Loads Qt's own Chinese texts (qtbase_zh_CN.qm of qttranslations5-l10n: the file and folder
// choosers, standard buttons) into `translator` and installs it for the application, which
// keeps it installed while it lives, and makes Chinese the default locale (month and day names
// of calendars and dates). The client's windows are Chinese whatever the locale, so Qt's are too. False, with a log line, when the file is not there: Qt's texts stay English.
bool gAppInstallQtTranslation(QTranslator &translator);
