#include "RecycleListView.h"

#include "ActionResultTip.h"
#include "FormatHelpers.h"
#include "FrameLook.h"
#include "RecycleResourceModel.h"
#include "RichTextHelpers.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QStyledItemDelegate>

namespace {

// QListView sizes its rows by the delegate alone: a row that carries a disk header is made as
// tall as the header, the others keep the ordinary size.
class DiskHeaderRowDelegate : public QStyledItemDelegate
{
public:
    explicit DiskHeaderRowDelegate(QAbstractItemView *view)
        : QStyledItemDelegate(view)
        , _view(view)
    {
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        if (QWidget *header = _view->indexWidget(index))
            return header->sizeHint().expandedTo(header->minimumSize()).boundedTo(header->maximumSize());
        return QStyledItemDelegate::sizeHint(option, index);
    }

private:
    QAbstractItemView *_view;
};

// The inner part of a disk header: a press anywhere on it chooses the disk.
const char *const DiskWidgetName = "diskWidget";

const char *const HeaderStyle = "#baseWidget { min-height: 70px; max-height: 70px; background-color: #ffffff; }"
                                "#baseWidget:hover { border: 1px solid #8fc0dd; background-color: #f1f6fc; }";

QString key(const char *name)
{
    return QString::fromLatin1(name);
}

} // namespace

RecycleListView::RecycleListView(QWidget *parent)
    : QListView(parent)
{
    gAppInitFrameResources();
    setItemDelegate(new DiskHeaderRowDelegate(this));

    _resultTip = new ActionResultTip(QSize(690, 28), QPoint(0, 0), QString(), this);
    _resultTip->setObjectName(QStringLiteral("_resultTip"));
    // Each new text gets its full two seconds: an older text's timeout never hides a newer one.
    _resultTip->setRestartOnShow(true);
}

RecycleResourceModel *RecycleListView::recycleModel() const
{
    return qobject_cast<RecycleResourceModel *>(model());
}

void RecycleListView::setModel(QAbstractItemModel *model)
{
    if (RecycleResourceModel *previous = recycleModel()) {
        disconnect(previous, &RecycleResourceModel::diskRowsReady, this, &RecycleListView::buildDiskHeaders);
        disconnect(previous, &QAbstractItemModel::modelReset, this, &RecycleListView::buildDiskHeaders);
    }
    QListView::setModel(model);
    if (RecycleResourceModel *current = recycleModel()) {
        // After the view's own reset handling, which removed the index widgets.
        connect(current, &RecycleResourceModel::diskRowsReady, this, &RecycleListView::buildDiskHeaders,
                Qt::UniqueConnection);
        connect(current, &QAbstractItemModel::modelReset, this, &RecycleListView::buildDiskHeaders,
                Qt::UniqueConnection);
        buildDiskHeaders();
    }
}

void RecycleListView::buildDiskHeaders()
{
    if (RecycleResourceModel *model = recycleModel())
        addDiskHeaders(0, model->rowCount() - 1);
}

void RecycleListView::rowsInserted(const QModelIndex &parent, int start, int end)
{
    QListView::rowsInserted(parent, start, end);
    if (!parent.isValid())
        addDiskHeaders(start, end);
}

// Headers only for the disk rows the model holds, and only while it shows the disks: in a
// disk's bin the same model lists bin items.
void RecycleListView::addDiskHeaders(int first, int last)
{
    RecycleResourceModel *model = recycleModel();
    if (!model || !model->showsDisks())
        return;
    const QVariantList disks = model->disks();
    last = qMin(last, qMin(disks.size(), model->rowCount()) - 1);
    for (int row = qMax(0, first); row <= last; ++row) {
        const QModelIndex index = model->index(row, 0);
        if (!indexWidget(index))
            setIndexWidget(index, diskHeader(disks.at(row).toMap()));
    }
}

QWidget *RecycleListView::diskHeader(const QVariantMap &disk)
{
    auto *header = new QWidget;
    header->setObjectName(QStringLiteral("baseWidget"));

    auto *inner = new QWidget(header);
    inner->setObjectName(QString::fromLatin1(DiskWidgetName));
    inner->installEventFilter(this);
    auto *innerLayout = new QHBoxLayout(inner);
    innerLayout->setContentsMargins(0, 0, 0, 0);
    auto *icon = new QLabel(inner);
    icon->setPixmap(QPixmap(QStringLiteral(":/images/clouddisk/cloud_recycle_org.png")));
    innerLayout->addWidget(icon);
    innerLayout->addSpacing(15);

    const QString name = gAppPercentDecodeVariant(disk.value(key("name"))).toString();
    const QString elided = fontMetrics().elidedText(name, Qt::ElideMiddle, NameWidth);
    const QString link = QStringLiteral("%1,%2,%3,%4")
                             .arg(disk.value(key("type")).toString(), disk.value(key("id")).toString(),
                                  disk.value(key("has_permission")).toString(), elided);
    // A press on the header hands over the raw link text. The label's link carries it escaped
    // in a double-quoted href, the one quoting whose escapes Qt decodes, so the activated link
    // is the raw text again.
    inner->setWindowIconText(link);
    auto *nameLabel = new QLabel(inner);
    nameLabel->setStyleSheet(QStringLiteral("color: rgb(83, 83, 83);"));
    nameLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    nameLabel->setToolTip(gAppToolTipFromPlainText(name));
    nameLabel->setTextFormat(Qt::RichText);
    nameLabel->setText(
        QStringLiteral("<a href=\"%1\"><span style='color:#4b4b4b;text-decoration:none;'>%2</span></a>")
            .arg(gAppEscapedRichText(link), gAppEscapedRichText(elided)));
    nameLabel->setContextMenuPolicy(Qt::NoContextMenu);
    connect(nameLabel, &QLabel::linkActivated, this, &RecycleListView::openOrgSpace);
    innerLayout->addWidget(nameLabel);
    innerLayout->addStretch();

    auto *layout = new QHBoxLayout(header);
    layout->addWidget(inner);
    if (disk.value(key("has_permission")).toBool()) {
        auto *clearLabel = new QLabel(header);
        clearLabel->setObjectName(QStringLiteral("clearRecycleLabel"));
        clearLabel->setFixedWidth(80);
        clearLabel->setContextMenuPolicy(Qt::NoContextMenu);
        clearLabel->setTextFormat(Qt::RichText);
        clearLabel->setText(
            QStringLiteral("<a href=\"%1\"><span style='color:#0000ee;text-decoration:none;'>清空回收站</span></a>")
                .arg(gAppEscapedRichText(disk.value(key("id")).toString())));
        clearLabel->setToolTip(QStringLiteral("清空该云盘回收站"));
        connect(clearLabel, &QLabel::linkActivated, this, &RecycleListView::clearRecycleClicked);
        layout->addWidget(clearLabel);
    }
    layout->setContentsMargins(15, 10, 30, 10);
    header->setStyleSheet(QString::fromLatin1(HeaderStyle));
    return header;
}

bool RecycleListView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress && watched->objectName() == QLatin1String(DiskWidgetName)) {
        if (auto *widget = qobject_cast<QWidget *>(watched)) {
            _pressedLink = widget->windowIconText();
            emit checkOrgDetail(_pressedLink);
        }
    }
    // Not consumed: the press goes on to the widget.
    return QListView::eventFilter(watched, event);
}

void RecycleListView::clearRecycleClicked(const QString &diskId)
{
    emit clearRecycle(diskId);
}

void RecycleListView::openOrgSpace(const QString &link)
{
    // A label with links only leaves the press to its parent, so the header announced this
    // disk when the click began; a second announcement would open the disk twice.
    if (link == _pressedLink) {
        _pressedLink.clear();
        return;
    }
    emit checkOrgDetail(link);
}

void RecycleListView::recycleOperationSlot(const int &kind, const QString &text)
{
    Q_UNUSED(kind)
    _resultTip->showResult(text);
}

void RecycleListView::hideActionResultTip()
{
    _resultTip->hideTip();
}
