#include "CSActionFlowTableView.h"

#include "CSActionFlowTableModel.h"
#include "ItemDataRoles.h"
#include "RichTextHelpers.h"
#include "UnreadCountPullTask.h"
#include "UserManager.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QMovie>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

QString text(const QVariantMap &record, const char *name)
{
    return record.value(QString::fromLatin1(name)).toString();
}

// Room the photo and the spacers take from the view's width.
constexpr int kTextInset = 100;
// How far below the latest page's scroll position the wheel asks for the next page.
constexpr int kWheelPagingDistance = 20;

// The object's name as shown after the content: escaped, with a line break where it does
// not fit behind the content. Widths are those of the plain texts.
QString shownName(const QString &content, const QString &name, int width, const QFontMetrics &metrics)
{
    const int contentWidth = metrics.horizontalAdvance(content);
    if (contentWidth >= width)
        return QStringLiteral("<br>") + gAppEscapedRichText(name);
    if (metrics.horizontalAdvance(content + name) <= width)
        return gAppEscapedRichText(name);
    // Split the name: as much of it as fits behind the content, the rest on the next line.
    int fitting = (width - contentWidth) / qMax(1, metrics.averageCharWidth());
    while (fitting > 0 && metrics.horizontalAdvance(content + name.left(fitting)) > width)
        --fitting;
    if (fitting <= 0)
        return gAppEscapedRichText(name);
    return gAppEscapedRichText(name.left(fitting)) + QStringLiteral("<br>") + gAppEscapedRichText(name.mid(fitting));
}

} // namespace

CSActionFlowTableView::CSActionFlowTableView(QWidget *parent)
    : QTableView(parent)
{
}

CSActionFlowTableView::~CSActionFlowTableView() = default;

QFont CSActionFlowTableView::rowFont()
{
    return QFont(QStringLiteral("微软雅黑"), 9);
}

QString CSActionFlowTableView::shortenedContent(const QString &content, const QString &objName)
{
    // Only a content that really ends with the name loses it; another text stays whole.
    if (objName.isEmpty() || !content.endsWith(objName))
        return content;
    return content.left(content.size() - objName.size());
}

bool CSActionFlowTableView::offersDownload(const QVariantMap &record)
{
    return !text(record, "content").startsWith(QStringLiteral("删除了"));
}

QString CSActionFlowTableView::rowText(const QVariantMap &record, int row, int viewWidth, const QFont &font)
{
    const QString userName = text(record, "user_name");
    const QString time = text(record, "create_timestamp");
    const QString objName = text(record, "obj_name");
    QString content = shortenedContent(text(record, "content"), objName);

    const QFontMetrics metrics(font);
    const int width = viewWidth - kTextInset;
    // The time goes to the right end of the first line. The padding is measured in the
    // fractional width of the spaces it is made of: a rounded width would add a few pixels
    // per space and push the time out of the row.
    QString firstLine = gAppEscapedRichText(userName);
    const QFontMetricsF exact(font);
    const qreal gap = width - exact.horizontalAdvance(userName + time);
    const qreal spaceWidth = exact.horizontalAdvance(QChar(0x00a0));
    if (gap > 0 && spaceWidth > 0)
        firstLine += QStringLiteral("&nbsp;").repeated(int(gap / spaceWidth));

    QString name;
    if (metrics.horizontalAdvance(content) > width) {
        content = metrics.elidedText(content, Qt::ElideMiddle, width);
        name = QStringLiteral("<br>") + gAppEscapedRichText(objName);
    } else {
        name = shownName(content, objName, width, metrics);
    }
    // One pass over the placeholders each, so a "%2" in a server text stays as it is. A
    // deleted item's name is no link.
    const QString shownObject = offersDownload(record)
        ? QStringLiteral("<a href='%1'><span style='color:#46a659;text-decoration:none;'>%2</span></a>")
              .arg(QString::number(row), name)
        : QStringLiteral("<span style='color:#6c6c6c;'>%1</span>").arg(name);
    const QString rest = QStringLiteral("%1<br>%2&nbsp;&nbsp;%3");
    return firstLine + rest.arg(gAppEscapedRichText(time), gAppEscapedRichText(content), shownObject);
}

CSActionFlowTableModel *CSActionFlowTableView::flowModel() const
{
    return qobject_cast<CSActionFlowTableModel *>(model());
}

void CSActionFlowTableView::rowsInserted(const QModelIndex &parent, int first, int last)
{
    QTableView::rowsInserted(parent, first, last);
    CSActionFlowTableModel *flow = flowModel();
    if (!flow || parent.isValid())
        return;
    for (int row = first; row <= last; ++row) {
        if (flow->isPlaceholderRow(row)) {
            showMoreRow(row);
            continue;
        }
        const QVariantMap record = flow->index(row, 2).data(ItemDataRole::RowMap).toMap();
        if (row == 0)
            markFeedSeen(record);
        showRow(row, record);
    }
    if (!flow->hasNextPage())
        _moreRowShown = false;
    updateGeometries();
    _lastScrollValue = verticalScrollBar()->value();
}

void CSActionFlowTableView::rowsAboutToBeRemoved(const QModelIndex &parent, int first, int last)
{
    // The placeholder is the last row; its widget goes with it (deleted later by the view).
    if (!parent.isValid() && model() && last >= model()->rowCount() - 1)
        _moreWidget.clear();
    QTableView::rowsAboutToBeRemoved(parent, first, last);
}

// The newest record is shown: the feed counts as seen up to it. The poll restarts so the
// unread count is asked again from there.
void CSActionFlowTableView::markFeedSeen(const QVariantMap &newest)
{
    UserManager *session = UserManager::sharedInstance();
    if (!session)
        return;
    UnreadCountPullTask *poll = session->unreadCountPullTask();
    if (poll)
        poll->stop();
    session->setCircleFlowState(text(newest, "remote_id"), 0);
    if (poll)
        poll->start();
}

void CSActionFlowTableView::showRow(int row, const QVariantMap &record)
{
    const QString objName = text(record, "obj_name");
    const QString content = shortenedContent(text(record, "content"), objName);
    auto *label = new QLabel;
    label->setStyleSheet(QStringLiteral("color:#6c6c6c;"));
    label->setFont(rowFont());
    label->setWordWrap(false);
    label->setTextFormat(Qt::RichText);
    label->setToolTip(gAppToolTipFromPlainText(QStringLiteral("%1 %2").arg(content, objName)));
    label->setContextMenuPolicy(Qt::NoContextMenu);
    label->setText(rowText(record, row, width(), rowFont()));
    setIndexWidget(model()->index(row, 2), label);
    connect(label, &QLabel::linkActivated, this, &CSActionFlowTableView::_rowLinkActivated);
}

void CSActionFlowTableView::showMoreRow(int row)
{
    auto *more = new QStackedWidget;
    auto *button = new QPushButton(QStringLiteral(">>更多动态"));
    button->setObjectName(QStringLiteral("moreButton"));
    button->setFlat(true);
    button->setStyleSheet(QStringLiteral("QPushButton{border:0px;color:#2673c5;background-color:#ffffff;}"));
    button->setCursor(Qt::PointingHandCursor);
    connect(button, &QPushButton::clicked, this, &CSActionFlowTableView::_showMoreDynamic);
    more->addWidget(button);

    auto *loading = new QWidget;
    auto *layout = new QVBoxLayout(loading);
    auto *notice = new QLabel(QStringLiteral("正在加载数据"), loading);
    notice->setAlignment(Qt::AlignCenter);
    notice->setStyleSheet(QStringLiteral("color: rgb(102, 168, 255);"));
    auto *animation = new QLabel(loading);
    animation->setAlignment(Qt::AlignCenter);
    auto *movie = new QMovie(QStringLiteral(":images/base/animation.gif"), QByteArray(), animation);
    animation->setMovie(movie);
    movie->start();
    layout->addWidget(notice);
    layout->addWidget(animation);
    more->addWidget(loading);

    setIndexWidget(model()->index(row, 2), more);
    more->setCurrentIndex(0);
    _moreWidget = more;
    _moreRowShown = true;
}

void CSActionFlowTableView::_rowLinkActivated(const QString &link)
{
    emit rowLinkActivated(link);
}

void CSActionFlowTableView::_showMoreDynamic()
{
    if (_moreWidget)
        _moreWidget->setCurrentIndex(1);
    emit showMoreDynamic();
}

void CSActionFlowTableView::pageOnWheel()
{
    // Compared before the wheel moves the view.
    if (!_moreRowShown || !_moreWidget)
        return;
    CSActionFlowTableModel *flow = flowModel();
    if (flow && flow->hasNextPage() && !flow->isLoading()
        && verticalScrollBar()->value() - _lastScrollValue > kWheelPagingDistance) {
        _moreWidget->setCurrentIndex(1);
        emit showMoreDynamic();
    }
}

bool CSActionFlowTableView::event(QEvent *event)
{
    if (event->type() == QEvent::Wheel)
        pageOnWheel();
    return QTableView::event(event);
}

// A wheel over the rows reaches the viewport, not event().
bool CSActionFlowTableView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::Wheel)
        pageOnWheel();
    return QTableView::viewportEvent(event);
}

void CSActionFlowTableView::resizeEvent(QResizeEvent *event)
{
    QTableView::resizeEvent(event);
    const int width = event->size().width();
    setColumnWidth(0, 45);
    setColumnWidth(1, 10);
    setColumnWidth(2, width - 70);
    setColumnWidth(3, 10);
}

QStyleOptionViewItem CSActionFlowTableView::viewOptions() const
{
    QStyleOptionViewItem options = QTableView::viewOptions();
    options.decorationPosition = QStyleOptionViewItem::Right;
    return options;
}
