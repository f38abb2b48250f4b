#pragma once

#include "AbstractHTTPRequestListModel.h"
#include "RecentSessionRecord.h"

#include <QMap>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

// The signed-in user's recent chat sessions as the user database keeps them, newest first and
// at most 50, one row per session map. The photos of one-to-one correspondents come from the
// server: refreshSenderPhotos asks for them, and every reload applies them to the rows and to
// the database. The open session is remembered by row and id; a reload keeps the row on that
// session.
class RecentSessionModel : public AbstractHTTPRequestListModel
{
    Q_OBJECT
public:
    explicit RecentSessionModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // Rebuilds the rows from the user database.
    void reloadSessions();
    // Sets the row's unread count to 0 (the database is the caller's business).
    void clearUnread(int row);
    // Asks the server for the photos of the latest one-to-one correspondents, unless a request
    // is already in flight; the rows are rebuilt when it ends, whether it succeeded or not.
    void refreshSenderPhotos(int cachePolicy);

    // The open session; the main window and RecentSessionListView read and write them.
    int currentRow() const { return _currentRow; }
    void setCurrentRow(int row) { _currentRow = row; }
    QString currentSessionId() const { return _currentSessionId; }
    void setCurrentSessionId(const QString &id) { _currentSessionId = id; }

    // A session map names a discussion when its "owner_id" or "circle_id" is not empty.
    static bool isDiscussion(const QVariantMap &session);
    // Types 10 and 11 take their members from a circle or the organisation.
    static bool hasFixedMembers(const QVariantMap &session);
    // "(普通)" type 0, "(群组)" type 10, "(组织)" type 11 for a discussion; "" otherwise.
    static QString typeSuffix(const QVariantMap &session);

protected slots:
    void requestDidFinishLoad(const HTTPRequestSP &request) override;
    void requestDidFailLoad(const HTTPRequestSP &request, const HTTPErrorSP &error) override;

private:
    static QVariantMap sessionMapOf(const RecentSessionRecord &record);

    int _currentRow = -1;
    QString _currentSessionId;
    QVariantList _sessions;
    QMap<QString, QString> _senderPhotos;   // user id → photo value of the last reply
};
