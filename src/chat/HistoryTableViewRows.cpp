// The row builder of the history view: what each row of a page shows, and the text it copies.
#include "HistoryTableView.h"

#include "ActionResultTip.h"
#include "AppPaths.h"
#include "ChatCutNote.h"
#include "ChatRichText.h"
#include "ChatTextBrowser.h"
#include "FormatHelpers.h"
#include "HistoryAttachmentBlock.h"
#include "HistoryModel.h"
#include "ItemDataRoles.h"
#include "UserDatabase.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace {

const QString kDateTime = QStringLiteral("dateTime");
const QString kOwnShareText = QStringLiteral("我给你分享了下面文件");
const QString kEditShareText = QStringLiteral("我给你分享了下面文件，并允许你编辑，请编辑完后到TA人分享里上传");

} // namespace

// Gathered once per rowsInserted call and handed to each message row, so the user id, font,
// pictures and database are not fetched again for every message. blocks carries a bare pointer to
// the database that rowsInserted owns, so it is valid only until that call returns.
struct HistoryTableView::Pass
{
    QString me;
    QFont font;
    QSet<QString> pictures; // what the message texts may show: the emoticons
    HistoryAttachmentBlock::Context blocks;
};

// Builds the widgets of the new rows and starts the per-row lists afresh. The builders append in
// row order, so a list position equals the row number only when first is 0: a page goes in as one
// insertion from the top.
void HistoryTableView::rowsInserted(const QModelIndex &parent, int first, int last)
{
    QTableView::rowsInserted(parent, first, last);
    // Only top-level rows have widgets; an insertion below another index leaves the lists and the
    // marked row as they are.
    if (parent.isValid())
        return;
    // buildMessageRow sets it again if the located message is among the new rows; otherwise no row
    // stays marked.
    _markedRow = nullptr;
    _linkLabels.clear();
    _nameLabels.clear();
    _rowWidgets.clear();

    // One database for the whole page: the blocks look their earlier downloads up in it.
    const std::unique_ptr<UserDatabase> database =
        _databasePath.isEmpty() ? std::make_unique<UserDatabase>() : std::make_unique<UserDatabase>(_databasePath);
    Pass pass;
    pass.me = gAppCurrentUserId();
    pass.font = QFont(QStringLiteral("微软雅黑"), 12);
    const QList<QString> pictures = expressionImages();
    pass.pictures = QSet<QString>(pictures.cbegin(), pictures.cend());
    const HistoryModel *history = historyModel();
    // Without a HistoryModel the blocks get chat type 0 and an empty circle id.
    pass.blocks = HistoryAttachmentBlock::Context{pass.me, history ? history->chatType() : 0u,
                                                  history ? history->circleId() : QString(), database.get()};

    for (int row = first; row <= last; ++row) {
        const QVariantMap map = model()->index(row, 0).data(ItemDataRole::RowMap).toMap();
        // The presence of the key decides, not its value: a map with an empty dateTime is still a
        // day header.
        if (map.contains(kDateTime))
            buildDayRow(row, map);
        else
            buildMessageRow(row, map, pass);
        // Gives the rows built so far their heights along the way. For rows 0 to 12 this runs at
        // 0, 5 and 10; rows 11 and 12 get theirs from the call after the loop.
        if (row % 5 == 0)
            resizeRowsToContents();
    }

    updateGeometries();
    resizeColumnsToContents();
    resizeRowsToContents();
    // The row heights reach the scroll range only once the layout has run.
    QTimer::singleShot(20, this, &HistoryTableView::scrollChatTableView);
}

// Appends exactly one entry to each of the three per-row lists, as a message row does. A day
// header has neither link nor sender, so it puts in an empty label and a null; leaving either out
// would shift the entries of all later rows by one.
void HistoryTableView::buildDayRow(int row, const QVariantMap &map)
{
    auto *rowWidget = new QWidget;
    auto *rowLayout = new QVBoxLayout(rowWidget);
    rowLayout->setContentsMargins(0, 0, 6, 15);
    rowLayout->setSpacing(0);
    _rowWidgets.append(rowWidget);

    auto *placeholder = new QLabel(rowWidget);
    placeholder->setFixedSize(0, 0);
    _linkLabels.append(placeholder);

    auto *line = new QHBoxLayout;
    line->setContentsMargins(0, 5, 0, 5);
    auto *day = new QLabel(map.value(kDateTime).toString(), rowWidget);
    day->setTextFormat(Qt::PlainText);
    day->setAlignment(Qt::AlignCenter);
    line->addStretch();
    line->addWidget(day);
    line->addStretch();
    rowLayout->addLayout(line);

    rowWidget->setStyleSheet(QStringLiteral("background-color:#ffffff;"));
    // The view takes ownership of the widget here, which is why it was created without a parent.
    setIndexWidget(model()->index(row, 0), rowWidget);
    _nameLabels.append(nullptr);
}

// Appends to _nameLabels and _linkLabels, so it must run exactly once per message row. The name
// line drops the first 11 characters of the time: "2024-05-01 12:30:45" shows as "12:30:45", and a
// shorter text shows nothing. Both values go into one arg call, so a "%2" inside a user's name
// stays as typed.
QWidget *HistoryTableView::buildHeaderLine(int row, const QVariantMap &map, bool own, QWidget *rowWidget)
{
    auto *header = new QWidget(rowWidget);
    auto *line = new QHBoxLayout(header);
    line->setContentsMargins(0, 0, 0, 0);

    // Someone else's name: shown as written, never as markup.
    auto *name = new QLabel(QStringLiteral("%1 %2").arg(map.value(QStringLiteral("from_user_name")).toString(),
                                                        map.value(QStringLiteral("time")).toString().mid(11)),
                            header);
    name->setTextFormat(Qt::PlainText);
    // The label is no window, so this text is not displayed; it tags the label as an own name,
    // readable later without the row's map.
    if (own)
        name->setWindowIconText(QStringLiteral("selfId"));
    name->setStyleSheet(own ? QStringLiteral("color:#41a442;") : QStringLiteral("color:#2673c5;"));
    line->addWidget(name);
    line->addStretch();
    _nameLabels.append(name);

    const QString messageId = map.value(QStringLiteral("id")).toString();
    auto *link = new QLabel(QStringLiteral("<a href='%1'><span style='color:#2673c5;'>查看前后信息</span></a>")
                                .arg(messageId.toHtmlEscaped()),
                            header);
    link->setTextFormat(Qt::RichText);
    // The name carries the row number, "viewRecordLabel7" for row 7, so the label can be traced
    // back to its row.
    link->setObjectName(QStringLiteral("viewRecordLabel%1").arg(row));
    connect(link, &QLabel::linkActivated, this, &HistoryTableView::rowLinkActivated);
    link->hide();
    line->addWidget(link);
    _linkLabels.append(link);
    return header;
}

// Stacks header, text and attachment blocks in one widget. The text browser starts with height 0
// and gets its real size last, once the widget sits in the view.
void HistoryTableView::buildMessageRow(int row, const QVariantMap &map, Pass &pass)
{
    auto *rowWidget = new QWidget;
    auto *rowLayout = new QVBoxLayout(rowWidget);
    rowLayout->setContentsMargins(0, 0, 6, 15);
    rowLayout->setSpacing(0);
    _rowWidgets.append(rowWidget);
    rowWidget->installEventFilter(this);
    // The test for an empty id matters: without it, a message lacking an id would equal the empty
    // _locatedMessageId and be marked although nothing was located.
    if (!_locatedMessageId.isEmpty() && map.value(QStringLiteral("id")).toString() == _locatedMessageId) {
        _markedRow = rowWidget;
        rowWidget->setStyleSheet(QStringLiteral("background-color:#fffcd6;"));
    }

    const bool own = map.value(QStringLiteral("from_user_id")).toString() == pass.me;
    rowLayout->addWidget(buildHeaderLine(row, map, own, rowWidget));

    // The two share notices: an own plain one shows only its attachments, the long one its short form.
    const QString content = map.value(QStringLiteral("content")).toString();
    // Tests content, not shown: an own message with the long notice is shortened to the same words
    // but still displayed. Both notices must match exactly; one extra character makes the message
    // ordinary text.
    const bool blank = own && content == kOwnShareText;
    const QString shown = content == kEditShareText ? kOwnShareText : content;
    const ChatShownPart part = ChatCutNote::shownPart(shown);
    ChatRichText rich = gAppChatTextToHtmlWithHits(part.text, _expressionMap, _searchKeyword);
    // Only the html is emptied. The measured text stays and still sets the browser's width, while
    // the height comes from the empty document.
    if (blank)
        rich.html.clear();

    auto *textWidget = new QWidget(rowWidget);
    auto *textLayout = new QVBoxLayout(textWidget);
    textLayout->setContentsMargins(0, 0, 0, 0);
    auto *browser = new ChatTextBrowser(pass.pictures, textWidget);
    browser->setFont(pass.font);
    browser->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    browser->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    browser->setFrameShape(QFrame::NoFrame);
    browser->setContentsMargins(0, 0, 0, 0);
    browser->setFixedHeight(0);
    browser->setContextMenuPolicy(Qt::NoContextMenu);
    browser->setHtml(rich.html);
    textLayout->addWidget(browser);
    if (part.cut) {
        // The note receives the whole content, not the part shown above it, so nothing of the cut
        // message is lost to it.
        auto *note = new ChatCutNote(content, textWidget);
        connect(note, &ChatCutNote::copied, this, [this] { _actionResultTip->showResult(QStringLiteral("复制成功")); });
        textLayout->addWidget(note);
    }
    rowLayout->addWidget(textWidget);

    const QVariantList attachments = map.value(QStringLiteral("attachment")).toList();
    for (int i = 0; i < attachments.size(); ++i) {
        auto *block = new HistoryAttachmentBlock(map, attachments.at(i).toMap(), i, attachments.size(), pass.blocks,
                                                 rowWidget);
        connect(block, &HistoryAttachmentBlock::previewFileFromBtn, this, &HistoryTableView::previewFileSlot);
        connect(block, &HistoryAttachmentBlock::fileDownloadFailed, this, &HistoryTableView::fileDownloadFailedSlot);
        connect(block, &HistoryAttachmentBlock::updateToCloudDiskReturnSignal, this,
                &HistoryTableView::updateToCloudDiskReturnSlot);
        // Not every block has this button; a null one is left unconnected.
        if (QPushButton *dump = block->dumpButton())
            connect(dump, &QPushButton::clicked, this, &HistoryTableView::saveToCloudDisk);
        rowLayout->addWidget(block);
    }
    setIndexWidget(model()->index(row, 0), rowWidget);

    // The metrics of the browser's font on its screen, as its document lays the text out.
    const QSize area = textAreaSize(browser->fontMetrics(), rich.measured, rich.emoticons, rowTextWidth());
    browser->setFixedSize(area);
    // The document must know its width before its height is read, since the width decides where
    // lines wrap. That laid-out height then replaces the one from textAreaSize: 40.6 px is cut to
    // 40 and becomes 45 with the 5 px added.
    browser->document()->setTextWidth(area.width());
    browser->setFixedHeight(int(browser->document()->size().height()) + 5);
}

// Builds the copied text from the row's map, not from its widgets, so it differs from the display:
// the time keeps its date, a long message is whole and the share notices appear as sent. A message
// "Hi" with the file plan.docx gives the sender line, "Hi", "plan.docx" and the size, each on its
// own line.
QString HistoryTableView::rowText(const QVariantMap &map) const
{
    if (map.contains(kDateTime))
        return map.value(kDateTime).toString() + QLatin1Char('\n');
    QString text = QStringLiteral("%1 %2\n").arg(map.value(QStringLiteral("from_user_name")).toString(),
                                                 map.value(QStringLiteral("time")).toString());
    text += map.value(QStringLiteral("content")).toString();
    const QVariantList attachments = map.value(QStringLiteral("attachment")).toList();
    for (const QVariant &item : attachments) {
        const QVariantMap attachment = item.toMap();
        // A gone item keeps its other keys on the wire: its id alone tells it.
        if (attachment.value(QStringLiteral("id")).toString() == QLatin1String("-1")) {
            text += QStringLiteral("\n该附件已删除");
        } else if (attachment.value(QStringLiteral("type")).toString() == QLatin1String("file")) {
            // A file takes two lines, name with extension and then size; other attachments give
            // their name alone.
            text += QLatin1Char('\n') + attachment.value(QStringLiteral("name")).toString() + QLatin1Char('.')
                + attachment.value(QStringLiteral("ext_type")).toString() + QLatin1Char('\n')
                + gAppFormatFileSize(attachment.value(QStringLiteral("size")).toLongLong(), true, 2);
        } else {
            text += QLatin1Char('\n') + attachment.value(QStringLiteral("name")).toString();
        }
    }
    // Every row's text ends with a line break, so texts of several rows can be strung together
    // without running into each other.
    return text + QLatin1Char('\n');
}
