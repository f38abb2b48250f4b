#pragma once

#include "ExpressionMap.h"
#include "FileTransferTask.h"

#include <QFont>
#include <QItemSelection>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTableView>

class ActionResultTip;
class ChatTextBrowser;
struct ChatRichText;
class QHelpEvent;
class QBoxLayout;
class QStackedWidget;
class SessionModel;
class UserDatabase;

// The message view of the chat page: the rows of a SessionModel as ready-built widgets (the
// load-more row, date rows, message bubbles with emoticons and attachment cards), multi-row
// selection with copying, the contact card on hover and a short tip for attachment results.
// Column 0 shows the other party's photo, column 1 the row widget, column 2 the own photo.
class SessionTableView : public QTableView
{
    Q_OBJECT
public:
    explicit SessionTableView(QWidget *parent = nullptr);
    ~SessionTableView() override;

    // Called whenever a session is opened, after setModel and before its first page loads.
    void resetSession();
    void initExpressionMap();
    // Shows the text on the view's result bar for a while.
    void showTip(const QString &text);

signals:
    void showMoreSessionMsg();
    void saveFileToCloudDiskSignal(QString, int, bool);
    void previewFileFromIM(QString, QString, qint64, bool);
    void showCardDlg(QModelIndex, QPoint);

public slots:
    void rowsInserted(const QModelIndex &parent, int first, int last) override;
    void rowsAboutToBeRemoved(const QModelIndex &parent, int first, int last) override;
    void getMoreSessionMsg();
    void scrollChatTableView();
    void saveToCloudDisk();
    void hideActionResultTip();
    void saveFileToCloudDiskReturnSlot(const QString &, const QString &error = QString());
    void updateToCloudDiskReturnSlot(const QString &error = QString());
    void previewFileSlot(const QString &id, const QString &name, qint64 size, bool noCircle);
    void fileDownloadFailedSlot(const FileTransferTask &task);
    void sendFailedMsg();
    void copySelectedText();

protected:
    bool event(QEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;
    bool viewportEvent(QEvent *e) override;
    void wheelEvent(QWheelEvent *e) override;
    void contextMenuEvent(QContextMenuEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;
    QStyleOptionViewItem viewOptions() const override;

private:
    // The row builder (SessionTableViewRows.cpp).
    struct Pass {
        QString me;
        QFont font;
        QSet<QString> pictures; // what the message texts may show: the emoticons
        int messages = 0;
        int keep = 0;
        UserDatabase *database = nullptr;
    };
    SessionModel *sessionModel() const;
    void buildMoreRow(Pass &pass);
    void buildRow(int row, Pass &pass);
    void buildDateRow(int row, const QVariantMap &map, QWidget *container, QBoxLayout *bubbleLine, Pass &pass);
    void buildMessageRow(int row, const QVariantMap &map, QWidget *container, QBoxLayout *bubbleLine, QWidget *label,
                         Pass &pass);
    void sizeText(ChatTextBrowser *browser, const QString &shown, const ChatRichText &rich, bool failed);
    void buildCard(QWidget *bubble, const QVariantMap &map, const QVariantMap &attachment, int position, int count,
                   bool own, Pass &pass);
    void requestOlderPage();
    void reactToHover(const QHelpEvent *e);
    void restyleRows();
    QString copyTextOf(const QVariantMap &map) const;

    bool _isLoadingMore = false;
    bool _hasMoreRow = false;
    QPointer<QStackedWidget> _moreRowWidget; // the view deletes it with its row
    ExpressionMap _expressionMap;
    QList<int> _selectedRows;
    QString _copyText;
    // Guarded: the view deletes the widgets of removed rows and on a model reset.
    QList<QPointer<QWidget>> _rowLabels;
    QList<QPointer<QWidget>> _rowWidgets;
    QPoint _cardPos;
    ActionResultTip *_actionResultTip = nullptr;
};
