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

namespace {

// The combo's HTTP entry; the other entry with a server of its own is SOCKS5.
constexpr int kHttpIndex = 2;

} // namespace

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
    const QNetworkProxy proxy(ui->_proxyType->currentIndex() == kHttpIndex ? QNetworkProxy::HttpProxy
                                                                            : QNetworkProxy::Socks5Proxy,
                              ui->_hostName->text(), quint16(ui->_port->text().toUInt()), ui->_user->text(),
                              ui->_password->text());
    _testNetworkManager->setProxy(proxy);
    _testNetworkManager->get(QNetworkRequest(QUrl(gAppProxyTestUrl())));
}

void PreferenceDialog::testConnectionFinished(QNetworkReply *reply)
{
    if (reply->error() != QNetworkReply::NoError) {
        ui->_testResult->setText(QStringLiteral("连接失败"));
        ui->_testResult->setStyleSheet(QStringLiteral("color: #ff0000"));
    } else {
        ui->_testResult->setText(QStringLiteral("连接成功"));
        ui->_testResult->setStyleSheet(QStringLiteral("color: #000000"));
    }
    reply->deleteLater();
}

void PreferenceDialog::saveProxySettings()
{
    const int index = ui->_proxyType->currentIndex();
    if (index == 1) {
        gAppSaveProxyType(AppProxyTypeSystem);
        return;
    }
    QNetworkProxy proxy(QNetworkProxy::NoProxy);
    if (gAppProxyIndexHasServer(index)) {
        // A port that is no number is stored as 0.
        proxy = QNetworkProxy(QNetworkProxy::ProxyType(gAppProxyTypeForIndex(index)), ui->_hostName->text(),
                              quint16(ui->_port->text().toUInt()), ui->_user->text(), ui->_password->text());
    }
    if (!gAppSaveProxySettings(proxy))
        qInfo() << "the proxy settings stay as stored: no key to protect the password";
}
