#pragma once

#include "AbstractHTTPRequestItemModel.h"
#include "SharedClient.h"

#include <QWidget>

#include <memory>
#include <optional>

class ShareeListModel;
class SharerItemDelegate;

namespace Ui {
class CloudMySharerWidget;
}

// The panel of the "my shares" page that lists the colleagues one item is shared with and
// withdraws the share from one of them or from all. The main window slides it in and out; the
// panel only asks to be hidden (hideSharerDlg) and reports withdrawals (cancelShareSucceed).
class CloudMySharerDlg : public QWidget
{
    Q_OBJECT
public:
    explicit CloudMySharerDlg(QWidget *parent);
    ~CloudMySharerDlg() override;

    void setObjectId(const QString &objectId);
    void setObjectType(bool folder);
    void loadSharees(int cachePolicy, bool append);
    // Withdraws the item's share from every colleague listed for that same item. Asked while
    // the item's sharees load (or for an item not listed yet), it waits for them.
    void cancelShare(const QString &objectId, bool folder);

    // Shortens the 3000 ms before an emptied list hides the panel and before the result strip hides.
    void setDelaysForTests(int hideAfterEmptyMs, int tipMs);

signals:
    // true: hide and reload the list of my shares.
    void hideSharerDlg(bool reload);
    void cancelShareSucceed(bool succeeded);

public slots:
    void closeSharerDlg();
    void hideResultTip();
    void loadShareModelData();
    void cancelSharerByUserId(QModelIndex index);
    void shareeModelDidFinishLoad(AbstractHTTPRequestItemModelWP model);
    void shareeModelDidFailLoad(AbstractHTTPRequestItemModelWP model, HTTPErrorSP error);
    void sharedClientDidFinished(SharedClient::Action action, QString message);
    void sharedClientDidFailed(SharedClient::Action action, HTTPErrorSP error);

private:
    struct Withdrawal
    {
        QString objectId;
        bool folder = false;
    };

    static QString typeText(bool folder);
    void withdraw(const QString &objectId, bool folder, const QStringList &userIds);
    void showResult(const QString &text);

    std::unique_ptr<Ui::CloudMySharerWidget> _ui;
    ShareeListModel *_model;
    SharerItemDelegate *_delegate;
    SharedClient *_client;
    // A withdrawal from all waiting for the sharees of its item.
    std::optional<Withdrawal> _pendingCancel;
    int _hideAfterEmptyMs = 3000;
    int _tipMs = 3000;
};
