#pragma once

#include "AbstractHTTPRequestItemModel.h"
#include "AppSettings.h"
#include "CryptoInitializer.h"
#include "DemoAccount.h"
#include "DemoAccounts.h"
#include "DevServerProcess.h"
#include "HTTPRequestQueue.h"
#include "NetTestEnvironment.h"

#include <QAbstractItemModel>
#include <QSignalSpy>
#include <QStringList>
#include <QTextDocument>
#include <QTextStream>
#include <QtTest>

// What every disk test stands on: a devserver of the test's own, the demo user signed in
// against it, a fresh request queue for each test function and no fault left behind.
class DiskTestKit
{
protected:
    void beginTest()
    {
        HTTPRequestQueue::setSharedInstance(new HTTPRequestQueue);
        gTestUseDemoAccount(_environment.user());
        gAppSetServerHost(_server.host());
    }

    static QString uid() { return QString::fromLatin1(DemoAccounts::DemoUserId); }

    // A GET signed as the demo user straight to the devserver, to see its state.
    QVariantMap signedGet(const QString &path)
    {
        return _server.signedJson("GET", path, {}, QString::fromLatin1(DemoAccounts::DemoUser),
                                  QString::fromLatin1(DemoAccounts::Password),
                                  QString::fromLatin1(DemoAccounts::MainCompanyId));
    }

    // Loads a list model's first page and waits for the end of its listing; false when the
    // model reported a failure.
    template <class ListModel>
    static bool loadAndWait(ListModel &model)
    {
        QSignalSpy finished(&model, &AbstractHTTPRequestItemModel::modelDidFinishLoad);
        QSignalSpy failed(&model, &AbstractHTTPRequestItemModel::modelDidFailLoad);
        model.load(0, false);
        [&] { QTRY_VERIFY_WITH_TIMEOUT(finished.count() + failed.count() == 1, 20000); }();
        return finished.count() == 1;
    }

    // The display texts of the model's rows, top to bottom.
    static QStringList displayTexts(const QAbstractItemModel &model)
    {
        QStringList texts;
        for (int row = 0; row < model.rowCount(); ++row)
            texts << model.index(row, 0).data().toString();
        return texts;
    }

    // What a rich text (a tool tip, a label's text) shows, line breaks as "\n".
    static QString plainTextOf(const QString &richText)
    {
        QTextDocument document;
        document.setHtml(richText);
        return document.toPlainText().replace(QChar::LineSeparator, QLatin1Char('\n'));
    }

    // The id of the demo user's circle of that type and name; empty when there is none.
    QString circleIdNamed(const QString &name, int type = 0)
    {
        const QVariantList circles = signedGet(QStringLiteral("/pda/%1/circle?type=%2").arg(uid()).arg(type))
                                         .value(QStringLiteral("circles"))
                                         .toList();
        for (const QVariant &circle : circles) {
            if (circle.toMap().value(QStringLiteral("name")).toString() == name)
                return circle.toMap().value(QStringLiteral("id")).toString();
        }
        return QString();
    }

    // For a program outside QtTest (a screenshot tool): starts the devserver and signs in
    // against it; false, with the reason on stderr, when the server does not start.
    bool beginRun()
    {
        QString error;
        if (!_server.start(&error)) {
            QTextStream(stderr) << "the devserver did not start: " << error << "\n";
            return false;
        }
        beginTest();
        return true;
    }

    void endRun()
    {
        HTTPRequestQueue::setSharedInstance(nullptr);
        _server.stop();
    }

    void endTest()
    {
        HTTPRequestQueue::setSharedInstance(nullptr);
        _server.admin(QStringLiteral("fault/clear"));
        _server.printLogTailIfTestFailed();
    }

    NetTestEnvironment _environment;
    CryptoInitializer _crypto;
    DevServerProcess _server;
};
