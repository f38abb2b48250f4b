#pragma once

#include "DynamicItem.h"

#include <QListView>
#include <QPointer>

class QStackedWidget;
class TAShareResourceModel;

// The shared-with-me feed: every row is a widget of its own, built from the records of its
// TAShareResourceModel whenever the model announces its rows: a date badge, or a line that
// names the sharer and the item, both links. A more-row at the end asks for the next page,
// on a click or on wheel scrolling past the end.
class TAShareListView : public QListView
{
    Q_OBJECT
public:
    explicit TAShareListView(QWidget *parent = nullptr);

signals:
    // The sharer's id, a comma and the sharer's name (split at the first comma: names may
    // hold commas).
    void rowLinkActivated(const QString &sharer);
    void previewFile(const tag_DYNAMIC &dynamic);
    void taShareFileDownloadMenu(const tag_DYNAMIC &dynamic, const QPoint &globalPos);
    void showMoreDynamic();

public slots:
    void getMoreDynamic();
    void slotRowLinkActivated(const QString &link);
    void slotShareFileActivated(const QString &link);
    void slotTAShareFileMenu(const tag_DYNAMIC &dynamic, const QPoint &globalPos);

protected slots:
    void rowsInserted(const QModelIndex &parent, int first, int last) override;

protected:
    bool event(QEvent *event) override;

private:
    TAShareResourceModel *feedModel() const;
    // The record at a link's position in the model's list; false when there is none.
    bool recordAt(const QString &link, tag_DYNAMIC *record) const;
    QWidget *dateRow(const tag_DYNAMIC &header, bool ruleAbove);
    QWidget *itemRow(const tag_DYNAMIC &record, int position);
    QWidget *moreRow();
    void showLoadingPage();

    int _lastScrollValue = 0;
    QPointer<QStackedWidget> _moreWidget;
};
