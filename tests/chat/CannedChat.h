#pragma once

#include "TestHttpServer.h"

#include <QStringList>
#include <QVariantMap>

class SessionModel;
class SessionTableView;

// A chat whose pages come from an in-process server, for the message view's tests: message and
// attachment maps as the server sends them, and a view opened on them the way the chat page
// opens a session. The signed-in user is NetTestEnvironment's ("1001"); the other party "2002".
class CannedChat
{
public:
    static const QString kMe;
    static const QString kOther;

    // Points the client at the server; false when it cannot listen.
    bool start();

    static QVariantMap message(const QString &id, const QString &fromUserId, const QString &content,
                               const QVariantList &attachments = {},
                               const QString &time = QStringLiteral("2026-12-14 10:00:00"));
    static QVariantMap file(const QString &id, const QString &name, const QString &extension, qint64 size,
                            const QStringList &codes = {});
    static QVariantMap folder(const QString &id, const QString &name, const QStringList &codes = {});

    // The next page asked for (of any session) answers these messages, newest first.
    void serve(const QVariantList &newestFirst, bool hasNextPage);
    // Every request from now on gets this answer (sends, resends and pages alike).
    void answerEverything(const CannedResponse &response) { _server.setDefaultResponse(response); }
    // Opens the other party's chat on the view with its first page and waits for its rows.
    bool open(SessionTableView &view, SessionModel &model, const QVariantList &newestFirst, bool hasNextPage,
              bool isDiscussion = false, int sessionType = 0, const QString &circleId = QString());

private:
    TestHttpServer _server;
};
