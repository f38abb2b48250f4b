#pragma once

#include "AbstractHTTPRequestListModel.h"

#include <QModelIndexList>
#include <QPointer>
#include <QVariantList>
#include <QVariantMap>

#include <memory>

class GetOutChainDetail;

// The user's external links, newest first, a page at a time, plus the details of the one row
// the user opened. Rows are the "chain_list" entries of the list replies; while the server has
// more, one extra row stands last for "more". Extending, deleting and new codes are writes that
// run beside the pages; the rows change only in a model reset once the last write has answered.
class OutChainModel : public AbstractHTTPRequestListModel
{
    Q_OBJECT
public:
    enum Tag { PageReplace = 0, PageAppend = 1, Extend = 3, NewCode = 4, Delete = 5 };

    explicit OutChainModel(QObject *parent = nullptr);
    ~OutChainModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // The first page again, at least as large as what is shown now.
    void reload(int cachePolicy, bool append);
    // Dropped while a page or a write runs. A size of 0 or less empties the model.
    void loadPage(int cachePolicy, bool append, int pageSize);
    // Opens a row: its details are fetched and shown once they arrive.
    void loadDetail(const QModelIndex &index);
    // Gives the open row's link a new code; shown once the server accepted it.
    void changeChainCode();
    // Gives the link of that row a new code, whether or not its details are open.
    void changeChainCode(const QModelIndex &index);
    void extendLinks(const QModelIndexList &indexes);
    void deleteLinks(const QModelIndexList &indexes);

    QVariantList rows() const { return _links; }
    QVariantMap currentDetail() const { return _currentDetail; }
    int currentRow() const { return _currentRow; }
    void setCurrentRow(int row);
    bool hasNextPage() const { return _hasNextPage; }
    // A page or a write is in flight.
    bool isBusy() const;
    // Resets the model, reports an empty selection and announces the rows again (views build
    // their row widgets on rowsInserted): rows 0..N are inserted right after a reset whose
    // rowCount already holds them, so the model checker's rules do not apply to it.
    void refreshRows();
    // The same, for the same links shown otherwise (a row opened, its details come): no
    // selection is reported cleared, so views may keep theirs.
    void redrawRows();

signals:
    void clearSelections();
    void operationSuccess();
    void deleteSuccess();

protected slots:
    void updateOutChain(const QVariant &chainInfo);
    void requestDidFinishLoad(const HTTPRequestSP &request) override;

private:
    void sendNewCode(const QString &linkId);
    // sameLinksExpected: a first page that lists the same links again keeps the selection.
    void startPage(int cachePolicy, bool append, int pageSize, bool sameLinksExpected = false);
    void startWrite(int tag, const QString &linkId, const QString &method, const QByteArray &body,
                    const QString &code = QString());
    // Starts one write per link; a batch begun while none is running counts the rows it starts from.
    void startWriteBatch(int tag, const QStringList &ids, const QString &method, const QByteArray &body);
    void writeDidFinish(const HTTPRequestSP &request);
    void writeDidFail(const HTTPRequestSP &request, const HTTPErrorSP &error);
    void writeDidCancel(const HTTPRequestSP &request);
    void writeEnded(int tag, bool succeeded);
    void resetToEmptyPage();
    void announceRows(bool selectionCleared);
    bool isLinkRow(int row) const;
    QString linkIdAt(int row) const;
    QStringList linkIdsAt(const QModelIndexList &indexes) const;

    bool _hasNextPage = false;
    QString _orderId;
    QVariantList _links;
    int _expectedRows = 0;
    int _currentRow = -1;
    QVariantMap _currentDetail;
    std::unique_ptr<HTTPRequestDelegate> _writeDelegate;
    int _writesInFlight = 0;  // extends and deletes of the running batch
    int _codesInFlight = 0;   // new codes
    bool _writeSucceeded = false;
    bool _linksDeleted = false;    // by the running batch
    bool _sameLinksExpected = false; // by the page under way
    QPointer<GetOutChainDetail> _detailFetch;
};
