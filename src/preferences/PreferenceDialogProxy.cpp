// The general page's network proxy section and its connection test.
#include "PreferenceDialog.h"

#include "ui_PreferenceDialog.h"

#include "AppSettings.h"
#include "ProxyTypeIndex.h"

#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSignalBlocker>

void PreferenceDialog::loadProxySettings()
{
    const int index = gAppProxyIndexForType(gAppProxyType());
    {
        const QSignalBlocker blocker(ui->_proxyType);
        ui->_proxyType->setCurrentIndex(index);
    }
    proxyTypeCurrentIndexChanged(index);

    connect(ui->_proxyType, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &PreferenceDialog::proxyTypeCurrentIndexChanged);
    for (QLineEdit *field : {ui->_hostName, ui->_port, ui->_user, ui->_password})
        connect(field, &QLineEdit::textChanged, this, &PreferenceDialog::lineEditTextChanged);
    connect(ui->_testConnectionButton, &QPushButton::clicked, this, &PreferenceDialog::testConnection);
    connect(_testNetworkManager, &QNetworkAccessManager::finished, this, &PreferenceDialog::testConnectionFinished);
}

void PreferenceDialog::proxyTypeCurrentIndexChanged(int index)
{
    const bool hasServer = gAppProxyIndexHasServer(index);
    if (hasServer) {
        // Each type keeps a record of its own: switching shows the stored one.
        const QNetworkProxy proxy = gAppNetworkProxy(gAppProxyTypeForIndex(index));
        ui->_hostName->setText(proxy.hostName());
        ui->_port->setText(proxy.port() ? QString::number(proxy.port()) : QString());
        ui->_user->setText(proxy.user());
        ui->_password->setText(proxy.password());
    } else {
        for (QLineEdit *field : {ui->_hostName, ui->_port, ui->_user, ui->_password})
            field->clear();
    }
    for (QLineEdit *field : {ui->_hostName, ui->_port, ui->_user, ui->_password})
        field->setEnabled(hasServer);
    lineEditTextChanged(QString());
}

void PreferenceDialog::lineEditTextChanged(QString)
{
    ui->_testConnectionButton->setEnabled(!ui->_hostName->text().isEmpty() && !ui->_port->text().isEmpty());
}

void PreferenceDialog::testConnection()
{
    ui->_testResult->setText(QString());
    gAppStartProxyTest(_testNetworkManager, ui->_proxyType->currentIndex(), ui->_hostName->text(),
                       ui->_port->text(), ui->_user->text(), ui->_password->text());
}

void PreferenceDialog::testConnectionFinished(QNetworkReply *reply)
{
    const AppProxyTestResult result = gAppProxyTestResult(reply);
    ui->_testResult->setText(result.text);
    ui->_testResult->setStyleSheet(result.styleSheet);
    reply->deleteLater();
}

void PreferenceDialog::saveProxySettings()
{
    const int index = ui->_proxyType->currentIndex();
    if (index == 1) {
        gAppSaveProxyType(AppProxyTypeSystem);
        return;
    }
    if (!gAppSaveProxySettings(gAppProxyForIndex(index, ui->_hostName->text(), ui->_port->text(), ui->_user->text(),
                                                 ui->_password->text())))
        qInfo() << "the proxy settings stay as stored: no key to protect the password";
}
