#pragma once

#include "AbstractHTTPRequestTableModel.h"

#include <QFont>
#include <QString>
#include <QVariantList>

// The signed-in user's discussion groups as the server lists them, one record (QVariantMap
// with "id", "name", "type", "owner_id", ...) per row. Mode 0 is the chat page's list, whose
// row 0 is the entry "创建讨论组" that opens the create dialog; its rows are shown as row widgets
// by DiscussionTableView. Mode 1 holds the discussions found by the contact search and shows
// each name with its type as display text.
class DiscussionModel : public AbstractHTTPRequestTableModel
{
    Q_OBJECT
public:
    enum Mode { ListMode = 0, SearchMode = 1 };

    explicit DiscussionModel(const int &mode, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    // Replaces a running request by the search; keyword is trimmed and percent-encoded already.
    void searchDiscussions(const QString &keyword);
    void clear();

    // The selected discussion, tinted by the background role. With rebuild the rows are taken
    // out and put back, so the view builds every row widget again (the selected one taller).
    void setSelectedDiscussion(const QString &id, int row, bool rebuild);
    int selectedRow() const { return _selectedRow; }
    void setHoverRow(int row) { _hoverRow = row; }
    int hoverRow() const { return _hoverRow; }

    // Write into the record with the id of the index's row, wherever that row is now: the index
    // may come from another list of the same discussions. No change signal.
    void renameDiscussion(const QString &name, const QModelIndex &index);
    bool containsDiscussion(const QString &id) const;

    // "(普通)" for 0, "(群组)" for 10, "(组织)" for 11, else nothing.
    static QString typeSuffix(uint type);
    // The text and tool tip font of the search results.
    static QFont listFont();

public slots:
    // Asks for the whole list (at most 100). Asked while a request runs, it is sent once that
    // request has ended, so a reload after a create, a leave or a push is never lost.
    virtual void loadDiscussions(int cachePolicy);
    void changeAdminOkSlot(const QString &ownerId, const QModelIndex &index);

protected slots:
    void requestDidFinishLoad(const HTTPRequestSP &request) override;
    void requestDidFailLoad(const HTTPRequestSP &request, const HTTPErrorSP &error) override;
    void requestDidCancelLoad(const HTTPRequestSP &request) override;

private:
    enum Tag { ListTag = 0, SearchTag = 1 };

    void startRequest(const QString &path, int cachePolicy, Tag tag);
    // Sends the load asked for during the request that just ended.
    void sendPendingLoad();
    // A reset, then the rows announced as inserted: the table builds its row widgets from the insert.
    void replaceRows(const QVariantList &rows);
    // The row of the record whose "id" is the index's, or -1.
    int rowOfIndexId(const QModelIndex &index) const;
    bool isCreateEntry(int row) const { return _mode == ListMode && row == 0; }

    int _mode;
    int _hoverRow = -1;
    int _selectedRow = -1;
    QString _selectedId;
    QVariantList _rows;
    bool _loadPending = false;
    int _pendingCachePolicy = 0;
};
