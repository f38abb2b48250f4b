// The general page's network proxy section and its connection test.
#include "PreferenceDialog.h"

#include "ui_PreferenceDialog.h"

#include <QNetworkReply>

void PreferenceDialog::loadProxySettings() {}
void PreferenceDialog::proxyTypeCurrentIndexChanged(int) {}
void PreferenceDialog::testConnection() {}
void PreferenceDialog::testConnectionFinished(QNetworkReply *) {}
void PreferenceDialog::lineEditTextChanged(QString) {}
void PreferenceDialog::saveProxySettings() {}
