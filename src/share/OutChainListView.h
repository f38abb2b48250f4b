#pragma once

#include <QListView>
#include <QModelIndexList>
#include <QPointer>
#include <QStackedWidget>

#include <memory>
#include <vector>

class ActionResultTip;
class OutChainItemDelegate;
class OutChainModel;

// The user's external links. Rows are not painted from model data: on every announcement of
// the model's rows the view builds one widget per link over its row (name, status, visits; the
// clicked link expanded with its address, code, note and buttons), and a more row below the
// last link while the server has a next page. A bar at the top reports results for two seconds.
class OutChainListView : public QListView
{
    Q_OBJECT
public:
    static const int NameWidth = 450;
    static const int NoteWidth = 390;

    explicit OutChainListView(QWidget *parent = nullptr);
    ~OutChainListView() override;

    void clearClickedRows();
    // The bar that reports copies, saved QR codes and operations.
    ActionResultTip *resultTip() const;

signals:
    void selectChanged(const QModelIndexList &indexes);
    void showMoreOutChain();

public slots:
    void operationSuccessSlot();
    void deleteSuccessSlot();

protected slots:
    void rowsInserted(const QModelIndex &parent, int start, int end) override;
    void itemClicked(const QModelIndex &index);
    void getMoreOutChain();
    void selectItemChanged();
    void copyLinkAndChainCode();
    void saveQRCode();
    void hideActionResultTip();

protected:
    bool viewportEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;

private:
    OutChainModel *outChainModel() const;
    QWidget *linkRow(const QVariantMap &link, bool expanded, const QVariantMap &detail);
    QWidget *detailLines(QWidget *row, const QString &name, const QString &elidedName, const QVariantMap &detail);
    QStackedWidget *moreRow();
    void setRowDelegates(int linkCount, const std::vector<bool> &expanded, bool withMoreRow);
    void rememberSelectedRows();
    void reselectRows(int linkCount);

    QString _copyText;
    QString _qrTitle;
    QList<int> _clickedRows;
    // The rows selected before a model reset that showed the same links otherwise: selected
    // again once the rows are back, unless the model says the links changed.
    QList<int> _rowsToReselect;
    int _lastScrollValue = 0;
    bool _moreArmed = true;
    // Index widgets go with a model reset: the more row's may be gone before the next build.
    QPointer<QStackedWidget> _moreWidget;
    ActionResultTip *_resultTip = nullptr;
    // The row delegates of the last build: the view does not own what it is given per row.
    std::vector<std::unique_ptr<OutChainItemDelegate>> _rowDelegates;
    bool _clearConnected = false;
};
