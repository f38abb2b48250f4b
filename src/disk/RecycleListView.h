#pragma once

#include <QListView>
#include <QVariantMap>

class ActionResultTip;
class RecycleResourceModel;

// The list of the user's disks in the recycle bin page: one header widget per disk row of a
// RecycleResourceModel (icon, the disk's name as a link, and a link that empties the bin when
// the user may), and a transient tip that shows the outcome of a bin operation.
class RecycleListView : public QListView
{
    Q_OBJECT
public:
    // The width a disk name is elided to, in the middle.
    static const int NameWidth = 450;

    explicit RecycleListView(QWidget *parent = nullptr);

    void setModel(QAbstractItemModel *model) override;

signals:
    void clearRecycle(const QString &diskId);
    // The link text "kind,id,has_permission,name" of the disk chosen.
    void checkOrgDetail(const QString &link);

public slots:
    void clearRecycleClicked(const QString &diskId);
    void openOrgSpace(const QString &link);
    // Shows the text in the tip for two seconds; the kind is not shown.
    void recycleOperationSlot(const int &kind, const QString &text);
    void hideActionResultTip();

protected:
    void rowsInserted(const QModelIndex &parent, int start, int end) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void buildDiskHeaders();

private:
    RecycleResourceModel *recycleModel() const;
    void addDiskHeaders(int first, int last);
    QWidget *diskHeader(const QVariantMap &disk);

    // The link of the header last pressed: a click on the name's link reaches the header with
    // its press first, so the link's activation that follows announces nothing new.
    QString _pressedLink;
    ActionResultTip *_resultTip = nullptr;
};
