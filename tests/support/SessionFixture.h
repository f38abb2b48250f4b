#pragma once

#include "CryptoInitializer.h"
#include "DevServerProcess.h"
#include "DialogAutoAnswer.h"
#include "TestSettingsSandbox.h"

#include <QTemporaryDir>
#include <QVariantMap>

#include <memory>

class QDialog;
class UserManager;

// One session under test: per-user stores in a temporary folder, a devserver of its own
// (started on demand), the client pointed at it, a sync folder to sign in with, and a fresh
// session manager that is ended with the fixture.
class SessionFixture
{
public:
    SessionFixture();
    ~SessionFixture();

    bool startServer();
    DevServerProcess &server() { return _server; }
    UserManager *session();
    QString syncRoot() const { return _syncRoot.path(); }
    QString syncFolder(const QString &name = QStringLiteral("同步盘")) const;

    // The first login step; waits for the company list. Empty on failure.
    QVariantList requestCompanies(const QString &account, const QString &password);
    // The whole login the way the login dialog drives it, for the company at index.
    bool signIn(const QString &account, const QString &password, int companyIndex = 0);
    // Signs in as a demo account with the demo password, unless the last sign-in through this
    // helper already was that account.
    bool signInAs(const char *account);

    // The text a message box shows (its visible labels below the title bar).
    static QString messageText(QDialog *box);

private:
    TestSettingsSandbox _sandbox;
    CryptoInitializer _crypto;
    QTemporaryDir _syncRoot;
    DevServerProcess _server;
    QByteArray _signedInAs;
    // No test waits for a user: a dialog the test did not expect is closed and reported.
    DialogAutoAnswer::Scope _unexpectedDialogs;
};
