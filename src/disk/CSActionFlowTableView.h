#pragma once

#include <QPointer>
#include <QStackedWidget>
#include <QTableView>
#include <QVariantMap>

class CSActionFlowTableModel;
class QFont;

// The activity feed's table: one rich-text label per record (who, when, what, and the
// object's name as a link whose target is the row number), and on the placeholder row a
// ">>更多动态" button that turns into a loading notice while the next page loads. Turning the
// wheel further down than 20 pixels below where the latest page left the view asks for the
// next page too. Showing the newest record marks the feed as seen.
class CSActionFlowTableView : public QTableView
{
    Q_OBJECT
public:
    explicit CSActionFlowTableView(QWidget *parent = nullptr);
    ~CSActionFlowTableView() override;

    // The label text of a record in a view of that width, measured with font: the user's
    // name and the time on the first line, the content without its trailing object name and
    // the name as a link on the second (the content elided, or the link moved or split onto
    // a line of its own, when they are too wide). Every server text is escaped.
    static QString rowText(const QVariantMap &record, int row, int viewWidth, const QFont &font);
    // The content without the object's name it ends with; the whole content when it does not.
    static QString shortenedContent(const QString &content, const QString &objName);
    // The font the rows are measured and shown with.
    static QFont rowFont();
    // False for the record of a deletion: its item is gone, and there is nothing to download.
    static bool offersDownload(const QVariantMap &record);

    // The placeholder row's widget while there is one: page 0 the button, page 1 loading.
    QStackedWidget *moreWidget() const { return _moreWidget; }
    int lastScrollValue() const { return _lastScrollValue; }

signals:
    // A row's link was followed; the text is the row number.
    void rowLinkActivated(const QString &row);
    void showMoreDynamic();

protected slots:
    void rowsInserted(const QModelIndex &parent, int first, int last) override;
    void rowsAboutToBeRemoved(const QModelIndex &parent, int first, int last) override;
    void _rowLinkActivated(const QString &link);
    void _showMoreDynamic();

protected:
    bool event(QEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    QStyleOptionViewItem viewOptions() const override;

private:
    CSActionFlowTableModel *flowModel() const;
    void pageOnWheel();
    void markFeedSeen(const QVariantMap &newest);
    void showRow(int row, const QVariantMap &record);
    void showMoreRow(int row);

    int _lastScrollValue = 0;
    bool _moreRowShown = true;
    // Owned by the view as the placeholder row's index widget; gone with that row.
    QPointer<QStackedWidget> _moreWidget;
};
