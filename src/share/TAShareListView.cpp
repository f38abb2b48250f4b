#include "TAShareListView.h"

#include "FormatHelpers.h"
#include "RichTextHelpers.h"
#include "TAShareLabel.h"
#include "TAShareResourceModel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMovie>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {
const QString kLinkTemplate =
    QStringLiteral("<a href='%1'><span style='color:#2673c5;text-decoration:none;'>%2</span></a>");
const int kSharerNameWidth = 70;
} // namespace

TAShareListView::TAShareListView(QWidget *parent)
    : QListView(parent)
{
    // The handle is the one dark piece on a plain track. Drawn by the platform style it is
    // lighter than its groove: a feed a little longer than the page fills the bar with it, and
    // the grey rest of the groove below it reads as a handle at the wrong end.
    verticalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical{width:12px;background:transparent;margin:0px;}"
        "QScrollBar::handle:vertical{min-height:20px;background:#c9cdd1;border-radius:3px;}"
        "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{height:0px;}"
        "QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{background:transparent;}"));
}

TAShareResourceModel *TAShareListView::feedModel() const
{
    return qobject_cast<TAShareResourceModel *>(model());
}

void TAShareListView::rowsInserted(const QModelIndex &parent, int first, int last)
{
    QListView::rowsInserted(parent, first, last);
    TAShareResourceModel *feed = feedModel();
    if (last == 0 || !feed)
        return;
    // The map's order is dates ascending with each date's header after its items; drawn
    // backwards, the newest date comes first, its header above its items in server order.
    const QList<tag_DYNAMIC> records = feed->dynamicItems();
    for (int r = 0; r < last && r < records.size(); ++r) {
        const int position = last - 1 - r;
        const tag_DYNAMIC &record = records.at(position);
        QWidget *row = record.remote_id.isEmpty() ? dateRow(record, r > 0) : itemRow(record, position);
        setIndexWidget(feed->index(r, 0), row);
    }
    if (feed->hasNextPage())
        setIndexWidget(feed->index(last, 0), moreRow());
    updateGeometries();
    _lastScrollValue = verticalScrollBar()->value();
}

QWidget *TAShareListView::dateRow(const tag_DYNAMIC &header, bool ruleAbove)
{
    auto *container = new QWidget;
    auto *layout = new QHBoxLayout(container);
    layout->setContentsMargins(25, 20, 0, 0);
    auto *badge = new QLabel(header.create_date, container);
    badge->setAlignment(Qt::AlignCenter);
    badge->setFixedHeight(15);
    badge->setFixedWidth(80);
    badge->setStyleSheet(QStringLiteral("color:#ffffff; background-color:#6c6c6c; border-radius:3px;"));
    layout->addWidget(badge);
    layout->addStretch();
    if (ruleAbove)
        container->setStyleSheet(QStringLiteral("border-top:1px solid #dfdfdf;"));
    return container;
}

QWidget *TAShareListView::itemRow(const tag_DYNAMIC &record, int position)
{
    auto *container = new QWidget;
    auto *layout = new QHBoxLayout(container);
    layout->setContentsMargins(25, 0, 0, 0);

    // The link carries the record's position, not the name: a quote or comma in a name cannot
    // change what a click reports. Names are plain text, elided to 70 px in the view's font.
    QString name = record.user_name;
    if (fontMetrics().horizontalAdvance(name) > kSharerNameWidth)
        name = fontMetrics().elidedText(name, Qt::ElideRight, kSharerNameWidth);
    auto *sharer = new QLabel(container);
    sharer->setFixedWidth(120);
    sharer->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    sharer->setContextMenuPolicy(Qt::NoContextMenu);
    sharer->setTextFormat(Qt::RichText);
    sharer->setText(kLinkTemplate.arg(position).arg(gAppEscapedRichText(name)) + QStringLiteral(" 分享了："));
    connect(sharer, &QLabel::linkActivated, this, &TAShareListView::slotRowLinkActivated);
    layout->addWidget(sharer);
    layout->addSpacing(15);

    auto *picture = new QLabel(container);
    picture->setFixedSize(47, 47);
    picture->setPixmap(record.thumb);
    layout->addWidget(picture);

    auto *item = new TAShareLabel(record, container);
    item->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    item->setTextFormat(Qt::RichText);
    item->setText(kLinkTemplate.arg(position).arg(gAppEscapedRichText(record.obj_name)));
    QStringList lines{QStringLiteral("名称：%1").arg(record.obj_name)};
    if (!record.obj_type)
        lines << QStringLiteral("大小：%1").arg(gAppFormatFileSize(record.file_size, true, 2));
    lines << QStringLiteral("分享日期：%1").arg(record.create_date);
    item->setToolTip(gAppToolTipFromPlainText(lines.join(QLatin1Char('\n'))));
    connect(item, &QLabel::linkActivated, this, &TAShareListView::slotShareFileActivated);
    connect(item, &TAShareLabel::popTAShareFileMenu, this, &TAShareListView::slotTAShareFileMenu);
    layout->addWidget(item);
    layout->addStretch();
    return container;
}

QWidget *TAShareListView::moreRow()
{
    _moreWidget = new QStackedWidget;

    auto *more = new QPushButton(QStringLiteral("下拉加载更多"), _moreWidget);
    more->setFlat(true);
    more->setStyleSheet(QStringLiteral("QPushButton{border:0px;color:#2673c5;background-color:#ffffff;}"));
    more->setCursor(Qt::PointingHandCursor);
    connect(more, &QPushButton::clicked, this, &TAShareListView::getMoreDynamic);
    _moreWidget->addWidget(more);

    auto *loading = new QWidget(_moreWidget);
    auto *layout = new QVBoxLayout(loading);
    auto *text = new QLabel(QStringLiteral("正在加载数据"), loading);
    text->setAlignment(Qt::AlignCenter);
    text->setStyleSheet(QStringLiteral("color: rgb(102, 168, 255);"));
    auto *animation = new QLabel(loading);
    animation->setAlignment(Qt::AlignCenter);
    auto *movie = new QMovie(QStringLiteral(":images/base/animation.gif"), QByteArray(), animation);
    animation->setMovie(movie);
    movie->start();
    layout->addWidget(text);
    layout->addWidget(animation);
    _moreWidget->addWidget(loading);

    _moreWidget->setCurrentIndex(0);
    return _moreWidget;
}

void TAShareListView::showLoadingPage()
{
    if (_moreWidget)
        _moreWidget->setCurrentIndex(1);
}

void TAShareListView::getMoreDynamic()
{
    showLoadingPage();
    emit showMoreDynamic();
}

bool TAShareListView::recordAt(const QString &link, tag_DYNAMIC *record) const
{
    const TAShareResourceModel *feed = feedModel();
    bool ok = false;
    const int position = link.toInt(&ok);
    if (!feed || !ok)
        return false;
    const QList<tag_DYNAMIC> records = feed->dynamicItems();
    if (position < 0 || position >= records.size())
        return false;
    *record = records.at(position);
    return true;
}

void TAShareListView::slotRowLinkActivated(const QString &link)
{
    tag_DYNAMIC record;
    if (recordAt(link, &record))
        emit rowLinkActivated(record.user_id + QLatin1Char(',') + record.user_name);
}

void TAShareListView::slotShareFileActivated(const QString &link)
{
    tag_DYNAMIC record;
    if (recordAt(link, &record))
        emit previewFile(record);
}

void TAShareListView::slotTAShareFileMenu(const tag_DYNAMIC &dynamic, const QPoint &globalPos)
{
    emit taShareFileDownloadMenu(dynamic, globalPos);
}

bool TAShareListView::event(QEvent *event)
{
    // Reaches the view when the wheel turns past the end of the list (the scroll bar ignores
    // it there): scrolled far enough since the rows were built, the next page is wanted.
    if (event->type() == QEvent::Wheel && _moreWidget) {
        const TAShareResourceModel *feed = feedModel();
        if (feed && feed->hasNextPage() && verticalScrollBar()->value() - _lastScrollValue > 2) {
            showLoadingPage();
            emit showMoreDynamic();
        }
    }
    return QListView::event(event);
}
