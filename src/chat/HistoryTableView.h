#pragma once

#include "ExpressionMap.h"
#include "FileTransferTask.h"

#include <QList>
#include <QModelIndex>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QTableView>

class ActionResultTip;
class HistoryModel;
class QFontMetrics;
class QLabel;
class UserDatabase;

// The chat history: the rows of a HistoryModel as ready-built widgets (day headers; messages
// with sender, time, text with emoticons and search hits, and one block per attachment). During
// a keyword search the hovered message offers "查看前后信息", which loads the messages around
// it and marks it. Rows are selected by dragging and copied as text through a "复制" menu, and a
// short tip tells the result of downloads, copies and updates.
class HistoryTableView : public QTableView
{
    Q_OBJECT
public:
    explicit HistoryTableView(QWidget *parent = nullptr);
    ~HistoryTableView() override;

    // The text marked in message texts; a non-empty one also enables the hover links.
    void setSearchKeyword(const QString &keyword);
    // Before every load: no hover link, no marked row, no located message.
    void resetSearchState();

    // The emoticon table (code → picture), built by the constructor.
    void buildExpressionMap();
    // The code whose picture is imagePath exactly; empty when none.
    QString expressionCode(const QString &imagePath) const;
    // Every picture, in ascending order of the codes.
    QList<QString> expressionImages() const;

    // The database the rows read earlier downloads from; empty (default) = the signed-in user's.
    void setDatabasePath(const QString &path);

    // The size of a message's text area: as wide as the text (each emoticon 24 px) within the
    // view's width less 20, plus 12; 32 px per line of that width.
    static QSize textAreaSize(const QFontMetrics &metrics, const QString &measured, int emoticons, int viewWidth);
    // The text "复制" puts on the clipboard for the rows first..last (both included, any order).
    QString selectedRowsText(int first, int last) const;

signals:
    void previewFileFromIM(QString, QString, qint64, bool);
    void saveFileToCloudDiskSignal(QString, int, bool);

public slots:
    void reset() override;

protected:
    bool event(QEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;

protected slots:
    void rowsInserted(const QModelIndex &parent, int first, int last) override;
    void scrollChatTableView();
    void hideActionResultTip();
    void rowLinkActivated(const QString &link);
    void fileDownloadFailedSlot(const FileTransferTask &task);
    void previewFileSlot(const QString &, const QString &, qint64, bool);
    void copySelectedText();
    void saveToCloudDisk();
    void updateToCloudDiskReturnSlot(const QString &error = QString());

public slots:
    // The model's copy result: "保存成功", or "保存失败,%1" with the error; the rows stay.
    void saveFileToCloudDiskReturnSlot(const QString &, const QString &error = QString());

private:
    // Row building (HistoryTableViewRows.cpp).
    struct Pass;
    void buildDayRow(int row, const QVariantMap &map);
    void buildMessageRow(int row, const QVariantMap &map, Pass &pass);
    QWidget *buildHeaderLine(int row, const QVariantMap &map, bool own, QWidget *rowWidget);
    QString rowText(const QVariantMap &map) const;

    HistoryModel *historyModel() const;
    // The column as wide as the viewport, the rows as tall as their contents, the range updated.
    void fitRowsToViewport();
    // The width a row's text is laid out in: the viewport's, less the vertical scroll bar even
    // before the rows' heights bring it in.
    int rowTextWidth() const;
    // The row under a global position; -1 outside the rows.
    int rowAtGlobal(const QPoint &globalPos) const;
    bool isMessageRow(int row) const;
    bool inSelection(int row) const;
    void onHover(QObject *watched, QEvent *e);
    void onPress(const QMouseEvent *e);
    void onDrag(const QMouseEvent *e);
    void onContextMenu(const QContextMenuEvent *e);
    // Every row unselected: white, grey text, names in their sender colours.
    void paintUnselected();
    void markRow(int row, const QString &styleSheet);
    void showLinkOf(int row);

    QString _searchKeyword;
    QString _locatedMessageId;
    bool _keywordFlag = false;
    int _hoveredRow = -1;
    // Per row: the message's "查看前后信息" label, or a 0 x 0 one for a day header.
    QList<QPointer<QLabel>> _linkLabels;
    QPointer<QWidget> _markedRow;
    ExpressionMap _expressionMap;
    bool _selecting = false;
    QModelIndex _selectionStart;
    QModelIndex _selectionEnd;
    // Per row: the sender's name label; null for a day header.
    QList<QPointer<QLabel>> _nameLabels;
    QList<QPointer<QWidget>> _rowWidgets;
    ActionResultTip *_actionResultTip = nullptr;
    QString _databasePath;
};
