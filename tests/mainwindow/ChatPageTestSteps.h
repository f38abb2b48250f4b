#pragma once

// Steps the chat page's window tests share: the recent sessions stored for the demo user, the
// rows of the page's lists by id or name, the opening of a recent row the way a press opens it,
// and the messages the server keeps of a chat.

#include "CircleDiskDialog.h"
#include "DevServerProcess.h"
#include "DiscussionModel.h"
#include "ItemDataRoles.h"
#include "ORGTreeItem.h"
#include "ORGTreeModel.h"
#include "RecentSessionModel.h"
#include "RecentSessionRecord.h"
#include "SessionModel.h"
#include "UserDatabase.h"
#include "ui_CloudDiskWidget.h"

#include <QDateTime>
#include <QListView>
#include <QModelIndex>
#include <QtTest>

namespace ChatPageSteps {

constexpr int kChatWaitMs = 30000;

inline quint32 nowSeconds()
{
    return static_cast<quint32>(QDateTime::currentSecsSinceEpoch());
}

// A one-to-one recent session, or a discussion when ownerId is given.
inline RecentSessionRecord recentRecord(const QString &id, const QString &name, int unread, quint32 updateTime,
                                        const QString &ownerId = QString(), int type = 0,
                                        const QString &circleId = QString())
{
    RecentSessionRecord record;
    record.session_id = id;
    record.session_name = name;
    record.owner_id = ownerId;
    record.circle_id = circleId;
    record.type = type;
    record.unread = unread;
    record.update_time = updateTime;
    return record;
}

inline bool storeRecent(const QList<RecentSessionRecord> &records)
{
    UserDatabase database;
    for (const RecentSessionRecord &record : records) {
        if (!database.addSessions(record))
            return false;
    }
    return true;
}

inline void clearRecentSessions()
{
    UserDatabase database;
    for (const RecentSessionRecord &record : database.loadRecentSessions())
        database.removeSession(record.session_id);
}

inline RecentSessionRecord storedRecent(const QString &id)
{
    for (const RecentSessionRecord &record : UserDatabase().loadRecentSessions()) {
        if (record.session_id == id)
            return record;
    }
    return {};
}

inline int rowWithId(const QAbstractItemModel *model, const QString &id, const QModelIndex &parent = {})
{
    if (!model)
        return -1;
    for (int row = 0; row < model->rowCount(parent); ++row) {
        if (model->index(row, 0, parent).data(ItemDataRole::RowId).toString() == id)
            return row;
    }
    return -1;
}

inline QModelIndex discussionNamed(const CircleDiskDialog &window, const QString &name)
{
    const DiscussionModel *model = window._discussionModel;
    // Row 0 is the entry that creates a discussion.
    for (int row = 1; model && row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        if (index.data(ItemDataRole::RowMap).toMap().value(QStringLiteral("name")).toString() == name)
            return index;
    }
    return {};
}

// A person's row (not a department) of that id anywhere in the contact tree.
inline QModelIndex personInTree(const QAbstractItemModel *model, const QString &id, const QModelIndex &parent = {})
{
    for (int row = 0; model && row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        if (!index.data(ItemDataRole::PickerIsGroup).toBool()) {
            if (index.data(ItemDataRole::RowId).toString() == id)
                return index;
            continue;
        }
        const QModelIndex found = personInTree(model, id, index);
        if (found.isValid())
            return found;
    }
    return {};
}

// The frequent contact of that id, once the contact page's tree has listed the friends.
inline QModelIndex frequentContact(CircleDiskDialog &window, const QString &id)
{
    window.contectorBtnClicked();
    const ORGTreeModel *model = window._contactModel;
    const auto row = [model, &id] { return rowWithId(model, id, model->index(0, 0)); };
    if (!QTest::qWaitFor([&] { return row() >= 0; }, kChatWaitMs))
        return {};
    return model->index(row(), 0, model->index(0, 0));
}

// The recent list and the discussion list have both come.
inline bool waitChatPageReady(CircleDiskDialog &window)
{
    return QTest::qWaitFor(
        [&] {
            return window._recentSessionModel && !window._recentSessionModel->isLoading() && window._discussionModel
                && !window._discussionModel->isLoading() && window._discussionModel->rowCount() > 1;
        },
        kChatWaitMs);
}

// The session of that id is open and its first page has come (or failed).
inline bool waitSessionOpen(CircleDiskDialog &window, const QString &id)
{
    return QTest::qWaitFor(
        [&] {
            return window._openSession.open && window._openSession.id == id && window._sessionModel
                && !window._sessionModel->isLoading();
        },
        kChatWaitMs);
}

// Presses the recent row of that id the way the user does, which opens its chat.
inline bool pressRecentRow(CircleDiskDialog &window, const QString &id)
{
    QListView *view = window._ui->_recentSessionListView;
    const int row = rowWithId(window._recentSessionModel, id);
    if (row < 0)
        return false;
    const QModelIndex index = window._recentSessionModel->index(row, 0);
    view->scrollTo(index);
    const QRect cell = view->visualRect(index);
    if (!cell.isValid())
        return false;
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, cell.center());
    return true;
}

inline bool openRecent(CircleDiskDialog &window, const QString &id)
{
    return pressRecentRow(window, id) && waitSessionOpen(window, id);
}

inline QList<int> selectedRecentRows(const CircleDiskDialog &window)
{
    QList<int> rows;
    for (const QModelIndex &index : window._ui->_recentSessionListView->selectionModel()->selectedIndexes())
        rows.append(index.row());
    return rows;
}

// The newest messages of demo's chat with that user or in that discussion, newest first.
inline QVariantList storedMessages(DevServerProcess &server, const QString &sessionId, bool discussion)
{
    const QString path = discussion ? QStringLiteral("/pda/101/discussion/%1?order_id=-1&page_size=30&type=0&date=0")
                                    : QStringLiteral("/pda/101/message/user/%1?order_id=-1&page_size=30&type=0");
    return server.signedJson("GET", path.arg(sessionId), {}, QStringLiteral("demo"), QStringLiteral("demo123"))
        .value(QStringLiteral("messages"))
        .toList();
}

// The names of the files demo sent into that chat, as "name.ext".
inline QStringList sentFileNames(DevServerProcess &server, const QString &sessionId, bool discussion)
{
    QStringList names;
    for (const QVariant &message : storedMessages(server, sessionId, discussion)) {
        const QVariantMap map = message.toMap();
        if (map.value(QStringLiteral("from_user_id")).toString() != QLatin1String("101"))
            continue;
        for (const QVariant &item : map.value(QStringLiteral("attachment")).toList()) {
            const QVariantMap attachment = item.toMap();
            names.append(attachment.value(QStringLiteral("name")).toString() + QLatin1Char('.')
                         + attachment.value(QStringLiteral("ext_type")).toString());
        }
    }
    return names;
}

inline QStringList sentTexts(DevServerProcess &server, const QString &sessionId, bool discussion)
{
    QStringList texts;
    for (const QVariant &message : storedMessages(server, sessionId, discussion)) {
        const QVariantMap map = message.toMap();
        if (map.value(QStringLiteral("from_user_id")).toString() == QLatin1String("101"))
            texts.append(map.value(QStringLiteral("content")).toString());
    }
    return texts;
}

// A query as the devserver's request log gives it, by name.
inline QMap<QString, QString> queryFields(const QString &query)
{
    QMap<QString, QString> fields;
    for (const QString &pair : query.split(QLatin1Char('&')))
        fields.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
    return fields;
}

} // namespace ChatPageSteps
