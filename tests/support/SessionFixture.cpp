/*
 * Carries a test session from a started devserver to a signed-in user. startServer() has to come
 * before a sign-in, since it points the client at the server; signIn() then asks for the
 * companies, records the sync folder for the chosen one and finishes the login. The login calls
 * answer through signals, which are awaited here with spies.
 */
#include "SessionFixture.h"

#include "AppPaths.h"
#include "AppSettings.h"
#include "DemoAccounts.h"
#include "GlobalDatabase.h"
#include "SecretStore.h"
#include "SessionTimers.h"
#include "UserManager.h"

#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QNetworkProxy>
#include <QSignalSpy>

SessionFixture::SessionFixture()
    : _unexpectedDialogs([](QDialog *dialog) {
        // Rejecting the dialog lets the code that opened it go on, and the logged class and text
        // show which one it was.
        qWarning() << "unexpected dialog:" << dialog->metaObject()->className() << messageText(dialog);
        return int(QDialog::Rejected);
    })
{
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    SecretStore::loadKey();
}

SessionFixture::~SessionFixture()
{
    // The body of the destructor runs before the members go, so the manager ends while the server,
    // the sync folder and the settings sandbox still exist.
    UserManager::destroySharedInstance();
    SessionTimers::reset();
}

bool SessionFixture::startServer()
{
    QString error;
    if (!_server.start(&error)) {
        qWarning() << "devserver:" << error;
        return false;
    }
    gAppSetServerHost(_server.host());
    return true;
}

UserManager *SessionFixture::session()
{
    return UserManager::sharedInstance();
}

QString SessionFixture::syncFolder(const QString &name) const
{
    return _syncRoot.filePath(name);
}

// The spies exist before login() is called, so a signal emitted during the call itself is counted
// too. The wait runs in slices of 100 ms, at most 150 of them (about 15 s), so a failure signal
// ends it within a slice instead of after the full time.
QVariantList SessionFixture::requestCompanies(const QString &account, const QString &password)
{
    UserManager *manager = session();
    QSignalSpy companies(manager, &UserManager::userIsPartOfCompanies);
    QSignalSpy failed(manager, &UserManager::userDidFailLogin);
    manager->login(account, password, false);
    for (int i = 0; i < 150 && companies.isEmpty() && failed.isEmpty(); ++i)
        companies.wait(100);
    return companies.isEmpty() ? QVariantList() : companies.first().first().toList();
}

bool SessionFixture::signIn(const QString &account, const QString &password, int companyIndex)
{
    // An empty list from a failed first step fails the index check below, so the second step is
    // not tried.
    const QVariantList companies = requestCompanies(account, password);
    if (companyIndex >= companies.size())
        return false;
    const QVariantMap company = companies.at(companyIndex).toMap();
    UserManager *manager = session();
    QSignalSpy finished(manager, &UserManager::userDidFinishLogin);
    QSignalSpy failed(manager, &UserManager::userDidFailLogin);
    // As the login dialog does: a chosen folder gets its hidden folder, which marks it as the
    // synced one, and is recorded for the chosen company first.
    QDir().mkpath(gAppHiddenDirOf(syncFolder()));
    manager->globalDatabase()->updateSyncFolderPath(syncFolder(), QString(),
                                                    company.value(QStringLiteral("company_id")).toString(),
                                                    company.value(QStringLiteral("id")).toString());
    manager->setSyncDirPath(syncFolder(), true);
    manager->setSyncDiskid(company);
    manager->loginWithCompany(company, true);
    for (int i = 0; i < 150 && finished.isEmpty() && failed.isEmpty(); ++i)
        finished.wait(100);
    return !finished.isEmpty();
}

// The remembered account is cleared before the attempt and set only on success, so after a failed
// sign-in the next call tries again even for the account that was signed in before.
bool SessionFixture::signInAs(const char *account)
{
    if (_signedInAs == account)
        return true;
    _signedInAs.clear();
    if (!signIn(QString::fromLatin1(account), QString::fromLatin1(DemoAccounts::Password)))
        return false;
    _signedInAs = account;
    return true;
}

QString SessionFixture::messageText(QDialog *box)
{
    QStringList texts;
    const QWidget *central = box->findChild<QWidget *>(QStringLiteral("Dialog_central_widget"));
    if (!central)
        central = box;
    for (const QLabel *label : central->findChildren<QLabel *>()) {
        // isVisibleTo() asks whether the label would show if the box did, so the text can be read
        // before the box itself is on screen.
        if (label->isVisibleTo(box) && !label->text().isEmpty())
            texts << label->text();
    }
    return texts.join(QLatin1Char('\n'));
}
