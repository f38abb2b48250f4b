/*
 * Shows the links of an OutChainModel as rows of real widgets and handles copying, QR codes,
 * paging and selection for them. Each time the model announces rows, rowsInserted() builds the
 * link rows, the more row and one height delegate per row. A click highlights the row and asks the
 * model for its detail; a later build that finds the detail expands the row and stores the texts
 * its buttons use. Selected rows are noted before a model reset and selected again after the
 * build, unless clearSelections arrives in between.
 */
#include "OutChainListView.h"

#include "ActionResultTip.h"
#include "ChainCodePushButton.h"
#include "FolderChooser.h"
#include "ItemPath.h"
#include "OutChainItemDelegate.h"
#include "OutChainModel.h"
#include "OutChainText.h"
#include "FrameLook.h"
#include "RichTextHelpers.h"
#include "ShareWindows.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QMovie>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcOutChainListView, "vek.share.outchainlistview")

namespace {

const char *const TextStyle = "color: rgb(83, 83, 83);";
const char *const RowStyle = "border-bottom:1px solid #dfdfdf;";
// An expanded or clicked row.
const char *const HighlightedRowStyle = ".QWidget{border-bottom:1px solid #dfdfdf; background-color: #fffce9;}";
const char *const CopyButtonStyle =
    ".QPushButton{min-width:110px; max-width:110px; min-height:28px; max-height:28px; color:#ffffff;"
    " font-family:\"微软雅黑\"; border-image:url(:/images/base/bg_button_normal.png);}"
    ".QPushButton:hover{border-image:url(:/images/base/bg_button_hover.png);}"
    ".QPushButton:pressed{border-image:url(:/images/base/bg_button_pressed.png);}";
const char *const QrButtonStyle =
    ".ChainCodePushButton{min-width:75px; max-width:75px; min-height:28px; max-height:28px; color:#676767;"
    " font-family:\"微软雅黑\"; border-image:url(:/images/base/bg_common_normal.png);}"
    ".ChainCodePushButton:hover{border-image:url(:/images/base/bg_common_hover.png);}"
    ".ChainCodePushButton:pressed{border-image:url(:/images/base/bg_common_pressed.png);}";

QString key(const char *name)
{
    return QString::fromLatin1(name);
}

// Decoded as UTF-8, unlike the plain ASCII keys above, because some sheets name a font in Chinese
// characters.
QString sheet(const char *text)
{
    return QString::fromUtf8(text);
}

// Server texts shown as typed: never read as markup.
QLabel *plainLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setStyleSheet(sheet(TextStyle));
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

// A label whose link, when it is a web address, opens with the desktop's default handler.
QLabel *linkLabel(const QString &html, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::RichText);
    label->setText(html);
    // Must stay off: a QLabel that opens links itself does not emit linkActivated, and
    // gAppOpenWebLink would never be called.
    label->setOpenExternalLinks(false);
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    label->setContextMenuPolicy(Qt::NoContextMenu);
    QObject::connect(label, &QLabel::linkActivated, label, &gAppOpenWebLink);
    return label;
}

} // namespace

OutChainListView::OutChainListView(QWidget *parent)
    : QListView(parent)
{
    gAppInitFrameResources();
    gAppInitShareResources();
    _resultTip = new ActionResultTip(QSize(690, 28), QPoint(0, 0), QStringLiteral("复制成功"), this);
    _resultTip->setObjectName(QStringLiteral("_resultTip"));
    // clicked() comes with the release of the button, so mousePressEvent() and the selection
    // change it causes have already run by then.
    connect(this, &QAbstractItemView::clicked, this, &OutChainListView::itemClicked);
}

OutChainListView::~OutChainListView()
{
    // The delegates go before the view: it must not keep pointing at them.
    for (int row = 0; row < int(_rowDelegates.size()); ++row)
        setItemDelegateForRow(row, nullptr);
}

OutChainModel *OutChainListView::outChainModel() const
{
    // Null when no model is set or when it is of another class, so callers test the result before
    // use.
    return qobject_cast<OutChainModel *>(model());
}

ActionResultTip *OutChainListView::resultTip() const
{
    return _resultTip;
}

void OutChainListView::clearClickedRows()
{
    // Takes effect at the next build; row widgets already on screen keep their highlighted style.
    _clickedRows.clear();
}

// The model announces its rows again after each reset: the first rows are its links and the
// row after them, while the server has a next page, is the more row. Without links nothing is
// built, not even a more row.
void OutChainListView::rowsInserted(const QModelIndex &parent, int start, int end)
{
    QListView::rowsInserted(parent, start, end);
    OutChainModel *model = outChainModel();
    if (!model || parent.isValid() || model->rows().isEmpty())
        return;
    // This method runs at each announcement, and a second connection would make both slots run
    // twice per signal, hence the flag.
    if (!_clearConnected) {
        connect(model, &OutChainModel::clearSelections, this, &OutChainListView::selectItemChanged);
        connect(model, &QAbstractItemModel::modelAboutToBeReset, this, &OutChainListView::rememberSelectedRows);
        _clearConnected = true;
    }
    const QVariantList links = model->rows();
    const QVariantMap detail = model->currentDetail();
    // end is inclusive and may count the more row. With 20 links and rows 0 to 20 announced, the
    // smaller of 21 and 20 gives 20 link rows, and row 20 is left for the more row.
    const int linkCount = qMin(end + 1, links.size());
    std::vector<bool> expanded(size_t(qMax(linkCount, 0)), false);
    for (int row = qMax(start, 0); row < linkCount; ++row) {
        // A row expands only when it is the current one and its detail is there. Until then a
        // clicked row is built in its plain form and stands out only through _clickedRows.
        expanded[size_t(row)] = row == model->currentRow() && !detail.isEmpty();
        QWidget *widget = linkRow(links.at(row).toMap(), expanded[size_t(row)], detail);
        if (_clickedRows.contains(row))
            widget->setStyleSheet(sheet(HighlightedRowStyle));
        // The view takes ownership of the widget and deletes the one it had at this index.
        setIndexWidget(model->index(row, 0), widget);
    }
    // Both conditions are needed: a next page alone is not enough if the model has no row after
    // its links to hold the widget.
    const bool withMoreRow = model->hasNextPage() && model->rowCount() > linkCount;
    _moreWidget = nullptr;
    if (withMoreRow) {
        // viewportEvent() tests this flag, so a wheel event cannot ask for a page while the more
        // row is being set up.
        _moreArmed = false;
        _moreWidget = moreRow();
        setIndexWidget(model->index(linkCount, 0), _moreWidget);
        _moreWidget->setCurrentIndex(0);
        _moreArmed = true;
    }
    setRowDelegates(linkCount, expanded, withMoreRow);
    // The starting point from which viewportEvent() measures how far the list has been scrolled
    // since this build.
    _lastScrollValue = verticalScrollBar()->value();
    // Comes last because selecting emits selectChanged, and its listeners should find the widgets
    // and delegates in place.
    reselectRows(linkCount);
}

// Runs just before the reset, while the selection can still be read. Row numbers are kept because
// model indexes do not survive a reset.
void OutChainListView::rememberSelectedRows()
{
    _rowsToReselect.clear();
    for (const QModelIndex &index : selectedIndexes())
        _rowsToReselect.append(index.row());
}

void OutChainListView::reselectRows(int linkCount)
{
    QItemSelection selection;
    for (int row : qAsConst(_rowsToReselect)) {
        // Drops the more row and rows that no longer exist: with 20 links, remembered rows 3 and
        // 20 lead to row 3 alone being selected.
        if (row < linkCount)
            selection.select(model()->index(row, 0), model()->index(row, 0));
    }
    // Emptied before the selection below runs listener code, so one reset restores the selection
    // once and later builds do not repeat it.
    _rowsToReselect.clear();
    if (!selection.isEmpty())
        selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

QWidget *OutChainListView::linkRow(const QVariantMap &link, bool expanded, const QVariantMap &detail)
{
    // Created without a parent because setIndexWidget() hands it to the view.
    auto *row = new QWidget;
    row->setStyleSheet(sheet(RowStyle));
    auto *layout = new QVBoxLayout(row);
    layout->setContentsMargins(9, 0, 9, 0);

    const QString name = gAppDecodedLinkText(link.value(key("title")));
    // Shortened before it is escaped further down: cutting escaped text could split an entity, and
    // the width of its extra characters would be counted as well. The full name stays available in
    // the tooltip.
    const QString elided = QFontMetrics(font()).elidedText(name, Qt::ElideMiddle, NameWidth);
    QLabel *nameLabel = nullptr;
    if (expanded) {
        nameLabel = linkLabel(
            gAppLinkHtml(detail, QStringLiteral("<span style='color:#000000;text-decoration:none;'><b>%1</b></span>")
                                     .arg(gAppEscapedRichText(elided))),
            row);
        nameLabel->setStyleSheet(sheet(TextStyle));
        nameLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    } else {
        nameLabel = plainLabel(elided, row);
    }
    nameLabel->setObjectName(QStringLiteral("nameLabel"));
    nameLabel->setToolTip(gAppToolTipFromPlainText(name));

    const QString status = gAppDecodedLinkText(link.value(key("status")));
    QLabel *statusLabel = plainLabel(status, row);
    statusLabel->setObjectName(QStringLiteral("statusLabel"));
    // The state is recognized by its text: a status that contains 已过期 (expired) turns red. The new
    // sheet replaces the grey one set by plainLabel().
    if (status.contains(QStringLiteral("已过期")))
        statusLabel->setStyleSheet(QStringLiteral("color:#ff0000;"));
    auto *visitsLabel = new QLabel(QStringLiteral("%1人访问").arg(link.value(key("visit_num")).toInt()), row);
    visitsLabel->setObjectName(QStringLiteral("visitsLabel"));
    visitsLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    auto *firstLine = new QHBoxLayout;
    firstLine->setContentsMargins(0, 0, -5, 0);
    firstLine->addWidget(nameLabel);
    firstLine->addStretch();
    firstLine->addWidget(statusLabel);
    firstLine->addSpacing(40);
    firstLine->addWidget(visitsLabel);
    layout->addLayout(firstLine);

    if (expanded) {
        layout->addWidget(detailLines(row, name, elided, detail));
        // Replaces the plain row style. Its selector matches only widgets whose class is exactly
        // QWidget, so the labels and buttons inside do not take on the background and border.
        row->setStyleSheet(sheet(HighlightedRowStyle));
    }
    return row;
}

QWidget *OutChainListView::detailLines(QWidget *row, const QString &name, const QString &elidedName,
                                       const QVariantMap &detail)
{
    const QString url = detail.value(key("chain_url")).toString();
    const QString code = detail.value(key("chain_code")).toString();
    // Stored in the view for the copy button. One pair of fields is enough because only the
    // model's current row can be expanded, so a build calls this method at most once.
    _copyText = gAppLinkCopyText(name, url, code);
    // The QR code's file name is later made from the name as shown in the row, not from the full
    // title.
    _qrTitle = elidedName;

    auto *lines = new QWidget(row);
    lines->setObjectName(QStringLiteral("detailLines"));
    QLabel *addressLabel = linkLabel(
        gAppLinkHtml(detail, QStringLiteral("<span style='color:#2673c5;text-decoration:none;'>%1</span>")
                                 .arg(gAppEscapedRichText(url))),
        lines);
    addressLabel->setObjectName(QStringLiteral("addressLabel"));
    QLabel *codeLabel = plainLabel(QStringLiteral("提取码：%1").arg(code), lines);
    codeLabel->setObjectName(QStringLiteral("codeLabel"));

    const QString note = gAppDecodedLinkText(detail.value(key("note")));
    // An empty note is shown as 无 (none). A long one is cut at 390 pixels, while its tooltip is
    // built from the whole text.
    const QString shownNote = note.isEmpty()
                                  ? QStringLiteral("无")
                                  : QFontMetrics(font()).elidedText(note, Qt::ElideRight, NoteWidth);
    QLabel *noteLabel = plainLabel(QStringLiteral("备注内容：%1").arg(shownNote), lines);
    noteLabel->setObjectName(QStringLiteral("noteLabel"));
    noteLabel->setToolTip(gAppToolTipFromPlainText(gAppNoteToolTipText(note)));

    auto *copyButton = new QPushButton(QStringLiteral("复制链接及提取码"), lines);
    copyButton->setObjectName(QStringLiteral("copyButton"));
    copyButton->setStyleSheet(sheet(CopyButtonStyle));
    connect(copyButton, &QPushButton::clicked, this, &OutChainListView::copyLinkAndChainCode);
    auto *qrButton = new ChainCodePushButton(lines, url);
    qrButton->setObjectName(QStringLiteral("qrButton"));
    qrButton->setText(QStringLiteral("保存二维码"));
    qrButton->setStyleSheet(sheet(QrButtonStyle));
    connect(qrButton, &QPushButton::clicked, this, &OutChainListView::saveQRCode);

    auto *addressLine = new QHBoxLayout;
    addressLine->addWidget(addressLabel);
    addressLine->addSpacing(25);
    addressLine->addWidget(codeLabel);
    auto *texts = new QVBoxLayout;
    texts->addLayout(addressLine);
    texts->addWidget(noteLabel);
    auto *line = new QHBoxLayout(lines);
    line->setContentsMargins(0, 0, 0, 9);
    line->addLayout(texts);
    line->addStretch();
    line->addWidget(copyButton);
    line->addWidget(qrButton);
    return lines;
}

// The order of the pages matters: rowsInserted() selects page 0, the button, and both ways of
// asking for more switch to page 1, the loading animation.
QStackedWidget *OutChainListView::moreRow()
{
    auto *more = new QStackedWidget;
    more->setObjectName(QStringLiteral("moreWidget"));
    auto *button = new QPushButton(QStringLiteral("下拉加载更多"), more);
    button->setFlat(true);
    button->setStyleSheet(QStringLiteral("QPushButton{border:0px;color:#2673c5;background-color:#ffffff;}"));
    button->setCursor(Qt::PointingHandCursor);
    connect(button, &QPushButton::clicked, this, &OutChainListView::getMoreOutChain);
    more->addWidget(button);

    auto *loading = new QWidget(more);
    auto *layout = new QVBoxLayout(loading);
    auto *text = new QLabel(QStringLiteral("正在加载数据"), loading);
    text->setStyleSheet(QStringLiteral("color: rgb(102, 168, 255);"));
    text->setAlignment(Qt::AlignCenter);
    layout->addWidget(text);
    auto *animation = new QLabel(loading);
    animation->setAlignment(Qt::AlignCenter);
    // setMovie() does not take ownership, so the label is made the parent and the movie goes when
    // the row does.
    auto *movie = new QMovie(QStringLiteral(":images/base/animation.gif"), QByteArray(), animation);
    animation->setMovie(movie);
    movie->start();
    layout->addWidget(animation);
    more->addWidget(loading);
    return more;
}

// Each link row gets a delegate of its own; the more row is as high as a plain row. The
// delegates of the previous build go once the new ones are in place.
void OutChainListView::setRowDelegates(int linkCount, const std::vector<bool> &expanded, bool withMoreRow)
{
    std::vector<std::unique_ptr<OutChainItemDelegate>> delegates;
    const int rows = linkCount + (withMoreRow ? 1 : 0);
    for (int row = 0; row < rows; ++row) {
        // The row is compared first because expanded has only linkCount entries; the more row's
        // number would lie past its end.
        const bool isExpanded = row < linkCount && expanded[size_t(row)];
        delegates.push_back(std::make_unique<OutChainItemDelegate>(isExpanded));
        setItemDelegateForRow(row, delegates.back().get());
    }
    // Rows of a longer earlier build must let go of their delegates before these are destroyed.
    // Going from 21 rows to 11 resets rows 10 + 1 to 20.
    for (int row = rows; row < int(_rowDelegates.size()); ++row)
        setItemDelegateForRow(row, nullptr);
    // The assignment destroys the earlier delegates, which no row refers to any more.
    _rowDelegates = std::move(delegates);
}

bool OutChainListView::viewportEvent(QEvent *event)
{
    OutChainModel *model = outChainModel();
    // The base has not handled this event yet, so value() is the position reached by earlier
    // scrolling. If the last build stored 0 and the bar now stands at 3, the difference exceeds 2
    // and more links are requested; scrolling up gives a negative difference and requests nothing.
    // The distance counts from the last build, not from the end of the list.
    if (event->type() == QEvent::Wheel && _moreArmed && _moreWidget && model && model->hasNextPage()
        && verticalScrollBar()->value() - _lastScrollValue > 2) {
        _moreWidget->setCurrentIndex(1);
        emit showMoreOutChain();
    }
    return QListView::viewportEvent(event);
}

void OutChainListView::getMoreOutChain()
{
    // The pointer is null once a model reset has removed the more row; the request for more links
    // is sent all the same.
    if (_moreWidget)
        _moreWidget->setCurrentIndex(1);
    emit showMoreOutChain();
}

void OutChainListView::itemClicked(const QModelIndex &index)
{
    OutChainModel *model = outChainModel();
    // Rows from the number of links upward are not links: the more row has no detail to load.
    if (!model || !index.isValid() || index.row() >= model->rows().size())
        return;
    // Replaces the earlier entry, so at most one row is highlighted. It is set before loadDetail()
    // so that a build started from there already finds it.
    _clickedRows = {index.row()};
    model->loadDetail(index);
}

void OutChainListView::mousePressEvent(QMouseEvent *event)
{
    QListView::mousePressEvent(event);
    // Only a press on the empty area continues; a press on a row is left to clicked() and
    // itemClicked().
    if (indexAt(event->pos()).isValid())
        return;
    _clickedRows.clear();
    if (OutChainModel *model = outChainModel()) {
        // No row has the number -1, so a build that follows expands nothing.
        model->setCurrentRow(-1);
        model->refreshRows();
    }
    // Sent explicitly because selectionChanged() runs only on a real change and would stay silent
    // if nothing had been selected.
    emit selectChanged({});
}

void OutChainListView::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    QListView::selectionChanged(selected, deselected);
    // Listeners get the whole selection, not just the part that changed.
    emit selectChanged(selectedIndexes());
}

// The rows are others now and nothing is selected: no row stays highlighted either, since a
// highlighted row is the one the link commands act on.
void OutChainListView::selectItemChanged()
{
    // The remembered numbers would now stand for other links, and reselectRows() would select the
    // wrong ones.
    _rowsToReselect.clear();
    _clickedRows.clear();
    emit selectChanged({});
}

void OutChainListView::copyLinkAndChainCode()
{
    _resultTip->hideTip();
    QGuiApplication::clipboard()->setText(_copyText);
    _resultTip->showResult(QStringLiteral("复制成功"));
}

// Only a code that was shown can be saved: without a pop-up there is nothing to save and
// nothing is reported.
void OutChainListView::saveQRCode()
{
    // sender() is null when the slot is called directly and not through a signal; nothing is saved
    // then.
    auto *button = qobject_cast<ChainCodePushButton *>(sender());
    if (!button || !button->hasQRCode())
        return;
    // The next page may arrive while the chooser is open and rebuild the rows, this button and
    // the expanded row's title with them: what is saved is taken now.
    const QPixmap code = button->grabQRCode();
    // Copied for the same reason as the picture: a rebuild during the folder dialog can overwrite
    // _qrTitle.
    const QString title = _qrTitle;
    const QString folder = browseForFolder(QStringLiteral("请选择二维码存放目录: "), this, true);
    if (folder.isEmpty())
        return;
    const QString path = gAppJoinName(folder, gAppSafeQrFileName(title) + QStringLiteral(".jpg"));
    if (path.isEmpty()) {
        qCWarning(lcOutChainListView) << "no file name for the QR code in" << folder;
        return;
    }
    // A failed save is only logged; the success message below is reached only after save() has
    // returned true.
    if (!code.save(path, "JPG")) {
        qCWarning(lcOutChainListView) << "could not save the QR code to" << path;
        return;
    }
    _resultTip->showResult(QStringLiteral("保存二维码成功"));
}

void OutChainListView::operationSuccessSlot()
{
    _resultTip->hideTip();
    _resultTip->showResult(QStringLiteral("操作成功"));
}

// A deletion is reported with the same text as other operations.
void OutChainListView::deleteSuccessSlot()
{
    operationSuccessSlot();
}

void OutChainListView::hideActionResultTip()
{
    _resultTip->hideTip();
}
