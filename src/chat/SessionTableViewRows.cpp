// The row builder of the message view: what each inserted row of the session model shows.
#include "SessionTableView.h"

#include "AppPaths.h"
#include "ChatAttachmentInfo.h"
#include "ChatCutNote.h"
#include "ChatRichText.h"
#include "ChatTextBrowser.h"
#include "FormatHelpers.h"
#include "IMDownLoadButton.h"
#include "IMOpenDirButton.h"
#include "IMPreviewButton.h"
#include "IMProgressBar.h"
#include "IMUpdateButton.h"
#include "RichTextHelpers.h"
#include "SessionModel.h"
#include "ShellHelpers.h"
#include "UserDatabase.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMovie>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Both the key that marks a row as a date separator and the tag put on that row's widget. Its
// presence in the row's map decides which builder runs, whatever value it holds.
const QString kDateTime = QStringLiteral("dateTime");
// This and the next text are compared with the whole message content, so a change of a single
// character here stops the notices from being recognised in buildMessageRow.
const QString kOwnShareText = QStringLiteral("我给你分享了下面文件");
const QString kEditShareText = QStringLiteral("我给你分享了下面文件，并允许你编辑，请编辑完后到TA人分享里上传");

// The frame of a card by side and position: the cards of one message join into one block.
QString cardSheet(bool own, int position, int count)
{
    const QString colour = own ? QStringLiteral("#c3dae9") : QStringLiteral("#ededed");
    const QString tabs(13, QLatin1Char('\t'));
    // Tested before position, since a single card is also position 0 and would otherwise get a
    // frame with no bottom border.
    if (count == 1)
        return QStringLiteral("#attachWidget {border:1px solid %1;border-radius:5px;background-color:#ffffff;}").arg(colour);
    if (position == 0)
        return QStringLiteral("#attachWidget {border-left:1px solid %1;border-top:1px solid %1;border-right:1px solid %1;")
                   .arg(colour)
            + tabs + QStringLiteral("border-top-left-radius:5px;border-top-right-radius:5px;background-color:#ffffff;}");
    if (position == count - 1)
        return QStringLiteral("#attachWidget {border-left:1px solid %1;border-bottom:1px solid %1;border-right:1px solid %1;")
                   .arg(colour)
            + tabs
            + QStringLiteral("border-bottom-left-radius:5px;border-bottom-right-radius:5px;background-color:#ffffff;}");
    // Cards between the first and the last have side borders only. With a count of 3, position 0
    // closes the top, 1 lands here and 2 closes the bottom, so the three read as one box.
    return QStringLiteral("#attachWidget {border-left:1px solid %1;border-right:1px solid %1;background-color:#ffffff;}")
        .arg(colour);
}

bool isPicture(const QString &extension)
{
    static const QStringList pictures{QStringLiteral("jpg"), QStringLiteral("png"),  QStringLiteral("bmp"),
                                      QStringLiteral("ioc"), QStringLiteral("jpeg"), QStringLiteral("gif")};
    // The whole string must match apart from case: "JPG" is found, ".jpg" is not.
    return pictures.contains(extension, Qt::CaseInsensitive);
}

// The arrow of a bubble, pointing at the sender's photo.
QVBoxLayout *arrowColumn(int spacing, const QString &picture)
{
    // The column and its label have no parent yet; they get one when the caller adds the column to
    // a bubble line. The fixed gap and the expanding spacer hold the arrow near the top however
    // tall the bubble grows.
    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->addSpacing(spacing);
    auto *arrow = new QLabel;
    arrow->setFixedSize(9, 20);
    arrow->setStyleSheet(QStringLiteral("border-image: url(%1);").arg(picture));
    column->addWidget(arrow);
    column->addSpacerItem(new QSpacerItem(9, 0, QSizePolicy::Fixed, QSizePolicy::Expanding));
    return column;
}

} // namespace

// Builds the widgets of rows first to last, then fixes row heights and column widths, and only
// then scrolls, because both scroll targets depend on the final heights. The Pass carries what the
// rows of one call share: user id, font, picture set, database and the counters behind the scroll
// target.
void SessionTableView::rowsInserted(const QModelIndex &parent, int first, int last)
{
    // Taken before anything is built or laid out.
    const bool atBottom = verticalScrollBar()->value() == verticalScrollBar()->maximum();
    // The base class takes in the new rows first, before index widgets are set on them.
    QTableView::rowsInserted(parent, first, last);
    SessionModel *session = sessionModel();
    if (!session || parent.isValid())
        return;

    Pass pass;
    pass.me = gAppCurrentUserId();
    pass.font = QFont(QStringLiteral("微软雅黑"), 12);
    const QList<QString> pictures = _expressionMap.values();
    pass.pictures = QSet<QString>(pictures.cbegin(), pictures.cend());
    // True when the inserted range is the whole model, as after a reload: 13 rows with first 0 and
    // last 12. The entries of earlier rows are then stale and are dropped before the builders
    // append new ones.
    if (first == 0 && session->rowCount() == last + 1) {
        _rowLabels.clear();
        _rowWidgets.clear();
    }
    // One database object serves the cards of the whole call. It lives on this stack frame, so
    // pass.database must not be kept beyond the call.
    UserDatabase database;
    pass.database = &database;
    for (int row = first; row <= last; ++row) {
        // Only row 0 can be the "more" row, and only while the session has a further page;
        // otherwise row 0 is an ordinary date or message row.
        if (row == 0 && session->hasNextPage())
            buildMoreRow(pass);
        else
            buildRow(row, pass);
    }

    updateGeometries();
    resizeRowsToContents();
    setColumnWidth(0, 55);
    // The photo columns take 55 pixels each and the middle one the rest less 7: a view 800 wide
    // gives 55 + 683 + 55 = 793.
    setColumnWidth(1, width() - 117);
    setColumnWidth(2, 55);
    // The new row heights reach the scroll range only on a later timer: scroll on the new one.
    updateGeometries();

    if (_isLoadingMore) {
        // Older pages hold ten messages: this is the message that was on top before the load.
        _isLoadingMore = false;
        // keep counts the rows in front that are not messages. With the "more" row and two date
        // rows it is 3, so ten loaded messages fill rows 0 to 12 and row 13 is the one to return
        // to.
        scrollTo(session->index(pass.keep + 10, 0), QAbstractItemView::EnsureVisible);
    } else if (atBottom) {
        // Follows new messages only if the view stood at its end before the insert, so a user
        // reading further up is not pulled away. A view too short to scroll also counts as being
        // at its end.
        QTimer::singleShot(20, this, &SessionTableView::scrollChatTableView);
    }
}

// Fills row 0 with a two-page stack: the link that asks for older messages and a loading
// animation. Both pages are built at once, so switching between them needs no new widget.
void SessionTableView::buildMoreRow(Pass &pass)
{
    // Stays false until the stack is complete and set in the view; the last line of the method
    // turns it true.
    _hasMoreRow = false;
    _moreRowWidget = new QStackedWidget;

    auto *linkPage = new QWidget;
    auto *linkLayout = new QHBoxLayout(linkPage);
    auto *link = new QPushButton(QStringLiteral("查看更多信息"), linkPage);
    link->setFlat(true);
    link->setStyleSheet(QStringLiteral("QPushButton{max-width:85px;border:0px;color:#2673c5;background-color:#ffffff;}"));
    link->setCursor(Qt::PointingHandCursor);
    connect(link, &QPushButton::clicked, this, &SessionTableView::getMoreSessionMsg);
    linkLayout->addStretch();
    linkLayout->addWidget(link);
    linkLayout->addStretch();

    auto *loadingPage = new QWidget;
    auto *loadingLayout = new QVBoxLayout(loadingPage);
    auto *loadingText = new QLabel(QStringLiteral("正在加载数据"), loadingPage);
    loadingText->setStyleSheet(QStringLiteral("color: rgb(102, 168, 255);"));
    loadingText->setAlignment(Qt::AlignCenter);
    auto *animation = new QLabel(loadingPage);
    animation->setAlignment(Qt::AlignCenter);
    // The movie belongs to its label, so a rebuilt row releases it with the old stack.
    auto *movie = new QMovie(QStringLiteral(":/images/base/animation.gif"), QByteArray(), animation);
    animation->setMovie(movie);
    movie->start();
    loadingLayout->addWidget(loadingText);
    loadingLayout->addWidget(animation);

    // The order fixes the page numbers: 0 is the link, shown first, and 1 the loading page.
    _moreRowWidget->addWidget(linkPage);
    _moreRowWidget->addWidget(loadingPage);
    // The three row builders each append exactly one entry to both lists, so one position means
    // the same row in both. A null label stands for a row without a sender name.
    _rowWidgets.append(loadingPage);
    _rowLabels.append(nullptr);
    // The "more" row is not a message, so it shifts the scroll target of rowsInserted by one.
    ++pass.keep;

    // The view takes ownership of the widget here and deletes the one it replaces; until now the
    // stack had no parent.
    setIndexWidget(model()->index(0, 1), _moreRowWidget);
    _moreRowWidget->setCurrentIndex(0);
    _moreRowWidget->installEventFilter(this);
    _hasMoreRow = true;
}

// Makes the frame common to date and message rows, a container with an optional name line above a
// bubble line, and hands both to the builder that fits the row's map. That builder must set the
// container in the view, as it has no parent here.
void SessionTableView::buildRow(int row, Pass &pass)
{
    SessionModel *session = sessionModel();
    const QVariantMap map = session->rowAt(row).toMap();
    auto *container = new QWidget;
    container->setObjectName(QStringLiteral("tableItemWidget"));
    auto *containerLayout = new QVBoxLayout(container);
    containerLayout->setContentsMargins(0, 0, 0, 0);
    containerLayout->setSpacing(0);
    container->installEventFilter(this);

    QLabel *label = nullptr;
    const QString senderId = map.value(QStringLiteral("from_user_id")).toString();
    // A name is shown only above other people's messages in a discussion. In the remaining cases
    // label stays null, and buildMessageRow records it that way.
    if (session->isDiscussion() && senderId != pass.me && !map.contains(kDateTime)) {
        auto *nameLine = new QHBoxLayout;
        label = new QLabel(map.value(QStringLiteral("from_user_name")).toString(), container);
        // Names come from message data; as plain text, a name containing tags is shown literally
        // and not rendered.
        label->setTextFormat(Qt::PlainText);
        nameLine->addWidget(label);
        nameLine->addStretch();
        containerLayout->addLayout(nameLine);
    }
    auto *bubbleLine = new QHBoxLayout;
    bubbleLine->setSizeConstraint(QLayout::SetMinimumSize);
    containerLayout->addLayout(bubbleLine);

    if (map.contains(kDateTime))
        buildDateRow(row, map, container, bubbleLine, pass);
    else
        buildMessageRow(row, map, container, bubbleLine, label, pass);
}

void SessionTableView::buildDateRow(int row, const QVariantMap &map, QWidget *container, QBoxLayout *bubbleLine,
                                    Pass &pass)
{
    auto *date = new QLabel(map.value(kDateTime).toString(), container);
    date->setTextFormat(Qt::PlainText);
    bubbleLine->addStretch();
    bubbleLine->addWidget(date);
    bubbleLine->addStretch();
    bubbleLine->setContentsMargins(0, 5, 0, 5);

    setIndexWidget(model()->index(row, 1), container);
    // The icon text of a child widget is not displayed, so it serves as a tag telling this row
    // from message rows, which tag their bubble with a number and the sender's id.
    container->setWindowIconText(kDateTime);
    _rowWidgets.append(container);
    _rowLabels.append(date);
    // Counts the date rows before the eleventh message of this call. One that directly follows the
    // tenth still counts, because messages is then exactly 10, so the scroll target is the message
    // below that date and not the date itself.
    if (pass.messages <= 10)
        ++pass.keep;
}

// Builds the bubble from top to bottom: text, an optional note for cut text, then one card per
// attachment. The bubble is then placed on its side of the line, and the text is sized last, once
// the container is in the view.
void SessionTableView::buildMessageRow(int row, const QVariantMap &map, QWidget *container, QBoxLayout *bubbleLine,
                                       QWidget *label, Pass &pass)
{
    // Raised before anything else so that a later date row sees how many messages precede it.
    ++pass.messages;
    auto *bubble = new QWidget(container);
    bubble->setObjectName(QStringLiteral("baseWidget"));
    auto *bubbleLayout = new QVBoxLayout(bubble);
    const QString senderId = map.value(QStringLiteral("from_user_id")).toString();
    const bool own = senderId == pass.me;
    // An id of "-1" marks a message that was not sent; it brings the resend button and narrows the
    // text.
    const bool failed = map.value(QStringLiteral("id")).toString() == QLatin1String("-1");

    // The two share notices: an own one shows only its cards, another's the short form.
    const QString content = map.value(QStringLiteral("content")).toString();
    // Only the displayed text is changed. An own edit notice stays whole, and content keeps the
    // original for the note below.
    QString shown = content;
    if (own && content == kOwnShareText)
        shown.clear();
    else if (!own && content == kEditShareText)
        shown = kOwnShareText;
    const ChatShownPart part = ChatCutNote::shownPart(shown);
    // Empty text skips the conversion, so an own share notice leaves the browser without text.
    const ChatRichText rich = part.text.isEmpty() ? ChatRichText() : gAppChatTextToHtml(part.text, _expressionMap);

    auto *browser = new ChatTextBrowser(pass.pictures, bubble);
    browser->setFont(pass.font);
    browser->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    browser->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    browser->setFrameShape(QFrame::NoFrame);
    browser->setContentsMargins(0, 0, 0, 0);
    // The browser starts at zero size and grows only in sizeText. When there is no html that call
    // is skipped, so a bubble with cards alone has no blank line above them.
    browser->setFixedSize(0, 0);
    browser->setHtml(rich.html);
    browser->setContextMenuPolicy(Qt::NoContextMenu);
    browser->setStyleSheet(QStringLiteral("background:transparent;"));
    bubbleLayout->addWidget(browser);
    if (part.cut) {
        // The note is given the full content, not the part that was cut for display.
        auto *note = new ChatCutNote(content, bubble);
        connect(note, &ChatCutNote::copied, this, [this] { showTip(QStringLiteral("复制成功")); });
        bubbleLayout->addWidget(note);
    }

    const QVariantList attachments = map.value(QStringLiteral("attachment")).toList();
    // Position and count let cardSheet pick the frame that joins each card to its neighbours.
    for (int i = 0; i < attachments.size(); ++i)
        buildCard(bubble, map, attachments.at(i).toMap(), i, attachments.size(), own, pass);

    // An own line runs stretch, resend button if failed, bubble, arrow; another's runs arrow,
    // bubble, stretch. The stretch takes the spare width and so pushes the bubble to its sender's
    // side.
    if (own) {
        if (failed) {
            bubbleLine->addStretch(520);
            auto *marker = new QPushButton(container);
            marker->setStyleSheet(QStringLiteral("QPushButton {background:transparent;min-width:26px;max-width:25px;}"));
            marker->setIcon(QIcon(QStringLiteral(":/images/clouddisk/send_msg_failed.png")));
            marker->setIconSize(QSize(22, 22));
            // The clicked signal does not say which message was meant, so the record id travels on
            // the button itself.
            marker->setWindowIconText(map.value(QStringLiteral("recordId")).toString());
            marker->setToolTip(QStringLiteral("点击重新发送"));
            marker->setCursor(Qt::PointingHandCursor);
            connect(marker, &QPushButton::clicked, this, &SessionTableView::sendFailedMsg);
            bubbleLine->addWidget(marker);
        } else {
            bubbleLine->addStretch(540);
        }
        bubbleLine->addWidget(bubble);
        bubbleLine->addLayout(arrowColumn(15, QStringLiteral(":/images/clouddisk/self_background_arrow.png")));
        bubble->setStyleSheet(QStringLiteral("#baseWidget{border-radius:6px;background-color:#edf6ff;}"));
        // The tag holds the side and the sender: "2:" for own bubbles, "0:" for the others.
        bubble->setWindowIconText(QStringLiteral("2:%1").arg(senderId));
    } else {
        bubbleLine->addLayout(arrowColumn(10, QStringLiteral(":/images/clouddisk/connector_background_arrow.png")));
        bubbleLine->addWidget(bubble);
        bubbleLine->addStretch(540);
        bubble->setStyleSheet(QStringLiteral("#baseWidget{border-radius:6px;background-color:#f1f1f1;}"));
        bubble->setWindowIconText(QStringLiteral("0:%1").arg(senderId));
    }
    bubbleLine->setSpacing(0);
    bubbleLine->setContentsMargins(0, 0, 0, 5);
    // Ownership of the container, and of everything built inside it, passes to the view here.
    setIndexWidget(model()->index(row, 1), container);
    _rowWidgets.append(bubble);
    _rowLabels.append(label);

    if (!rich.html.isEmpty())
        sizeText(browser, part.text, rich, failed);
    // Rows 0, 5, 10 and so on bring the heights up to date while a long insert is still running;
    // rowsInserted does it once more for the rest.
    if (row % 5 == 0)
        resizeRowsToContents();
}

// The browser's size from its font's metrics: as wide as the text (each picture 24 pixels),
// within the view's width less the photos and margins, as tall as its document.
void SessionTableView::sizeText(ChatTextBrowser *browser, const QString &shown, const ChatRichText &rich, bool failed)
{
    // The browser's metrics: its font on its screen, as its document lays the text out (a bare
    // QFontMetrics of the font assumes another resolution).
    const QFontMetrics metrics = browser->fontMetrics();
    // A failed message gives up 20 more pixels to its resend button: in a view 800 wide the text
    // may take 630 instead of 650.
    const int widest = width() - (failed ? 170 : 150);
    // Setting the text width lays the document out again, so the height read next belongs to
    // exactly that width.
    const auto documentHeight = [browser](int browserWidth) {
        browser->document()->setTextWidth(browserWidth);
        return int(browser->document()->size().height());
    };
    if (shown.contains(QLatin1Char('\n'))) {
        int textWidth = 0;
        const QStringList lines = shown.split(QLatin1Char('\n'));
        for (const QString &line : lines)
            textWidth = qMax(textWidth, metrics.horizontalAdvance(line));
        // A line longer than the limit is capped here and wraps in the document, whose height then
        // includes the extra lines.
        textWidth = qMin(textWidth, widest);
        browser->setFixedWidth(textWidth + 10);
        // Measured with the same 10 extra pixels as the widget; a different width could wrap the
        // text differently and give a wrong height.
        browser->setFixedHeight(documentHeight(textWidth + 10));
        return;
    }
    // For example, 100 pixels of text and two pictures make 148, and the browser becomes 158 wide.
    const int full = metrics.horizontalAdvance(rich.measured) + 24 * rich.emoticons;
    const int textWidth = qMin(full, widest);
    // The test keeps a very narrow view from dividing by zero. The result only feeds a provisional
    // height: 1400 over 650 gives 2 lines and 68 pixels, which the last line replaces by the
    // document's own height, at least 35.
    const int lines = widest > 0 ? full / widest : 0;
    browser->setFixedSize(textWidth + 10, lines > 0 ? 34 * lines : 34);
    browser->setFixedHeight(qMax(documentHeight(textWidth + 10), 35));
}

// Adds one attachment to the bubble. A deleted one gets a plain notice and returns early;
// otherwise the info list is built once and handed to the buttons, and the permission codes decide
// which actions appear.
void SessionTableView::buildCard(QWidget *bubble, const QVariantMap &map, const QVariantMap &attachment, int position,
                                 int count, bool own, Pass &pass)
{
    auto *card = new QWidget(bubble);
    card->setObjectName(QStringLiteral("attachWidget"));
    card->setStyleSheet(cardSheet(own, position, count));
    auto *cardLayout = new QVBoxLayout(card);
    auto *line = new QHBoxLayout;
    // The cast relies on buildMessageRow having given the bubble a QVBoxLayout.
    auto *bubbleLayout = static_cast<QVBoxLayout *>(bubble->layout());

    const QString id = attachment.value(QStringLiteral("id")).toString();
    // The id "-1" marks a deleted attachment: no database lookup and no buttons, only the icon and
    // the notice.
    if (id == QLatin1String("-1")) {
        auto *icon = new QLabel(card);
        icon->setPixmap(QPixmap(QStringLiteral(":/images/im/delete_file_icon.png")));
        icon->setCursor(Qt::PointingHandCursor);
        icon->setFixedSize(50, 50);
        icon->setToolTip(QStringLiteral("该附件已删除"));
        auto *text = new QLabel(QStringLiteral("该附件已删除"), card);
        text->setStyleSheet(QStringLiteral("color:#676767;"));
        // Closes this card with the same one-pixel grey line that the progress bar draws under the
        // others.
        auto *rule = new QLabel(card);
        rule->setStyleSheet(QStringLiteral("background-color: rgb(219,219,219);min-height:1px; max-height:1px;"));
        auto *pair = new QHBoxLayout;
        pair->addWidget(icon);
        pair->addWidget(text);
        auto *block = new QVBoxLayout;
        block->addLayout(pair);
        block->addWidget(rule);
        line->addLayout(block);
        cardLayout->addLayout(line);
        bubbleLayout->addWidget(card);
        bubbleLayout->setSpacing(0);
        bubbleLayout->setSizeConstraint(QLayout::SetMinimumSize);
        return;
    }

    // Any type other than "file" is handled as a folder from here on.
    const bool isFile = attachment.value(QStringLiteral("type")).toString() == QLatin1String("file");
    const QString extension = attachment.value(QStringLiteral("ext_type")).toString();
    const QString senderId = map.value(QStringLiteral("from_user_id")).toString();
    const QString messageId = map.value(QStringLiteral("id")).toString();
    const QString circleId = sessionModel()->sessionMap().value(QStringLiteral("circle_id")).toString();
    const QString ownerId = own ? pass.me : senderId;
    QString topPath;
    // An empty path makes the card start with an empty progress bar; a path found makes it start
    // full.
    const QString localPath = pass.database->getFileDownloadedPath(topPath, id, ownerId, messageId, 1);
    const QStringList info = gAppBuildAttachmentInfo(attachment, messageId, localPath, ownerId, circleId);
    // value() yields an empty string when the list is too short, so missing info disables the
    // card's actions instead of reading past the end.
    const bool enabled = !info.value(FieldId).isEmpty();

    // Shared by the icon and the name, so both open the same preview. The captured references are
    // used only while this method runs.
    const auto wirePreview = [this, &attachment, isFile, enabled](IMPreviewButton *button) {
        connect(button, &IMPreviewButton::previewFileFromBtn, this, &SessionTableView::previewFileSlot);
        if (isFile)
            connect(button, &IMPreviewButton::fileDownloadFailed, this, &SessionTableView::fileDownloadFailedSlot);
        else
            button->setAttachmentMap(attachment);
        if (enabled)
            button->setCursor(Qt::PointingHandCursor);
    };

    auto *iconButton = new IMPreviewButton(enabled, info, isFile, false, card);
    if (isFile) {
        iconButton->setIcon(QIcon(loadIconByFileExtension(3, extension, false)));
        if (isPicture(extension))
            iconButton->setToolTip(enabled ? QStringLiteral("点击预览图片") : QStringLiteral("不能预览图片"));
        else
            iconButton->setToolTip(enabled ? QStringLiteral("点击预览文件") : QStringLiteral("不能预览文件"));
    } else {
        iconButton->setIcon(QIcon(loadIconByFileExtension(3, QString(), true)));
        iconButton->setToolTip(enabled ? QStringLiteral("点击查看文件夹") : QStringLiteral("不能查看文件夹"));
    }
    wirePreview(iconButton);
    iconButton->setFlat(true);
    iconButton->setIconSize(QSize(50, 50));
    iconButton->setFixedSize(50, 50);

    auto *nameButton = new IMPreviewButton(enabled, info, isFile, true, card);
    wirePreview(nameButton);
    const QString fullName = gAppAttachmentDisplayName(attachment);
    // Qt renders a tool tip that looks like markup as rich text, so the file name is converted
    // first.
    nameButton->setToolTip(gAppToolTipFromPlainText(fullName));
    // A button reads "&" as the mark of a shortcut key.
    QString elided = nameButton->fontMetrics().elidedText(fullName, Qt::ElideRight, 450);
    // Doubled after eliding, so that a pair is never cut in half and the 450 pixels are measured
    // on the visible name. "A&B" becomes "A&&B" and is drawn as "A&B".
    nameButton->setText(elided.replace(QLatin1Char('&'), QStringLiteral("&&")));
    nameButton->setStyleSheet(QStringLiteral("color: rgb(42, 42, 42);"));
    nameButton->setCursor(Qt::PointingHandCursor);
    nameButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);

    auto *sizeLabel = new QLabel(card);
    // A folder leaves the label empty, but the label still takes its place at the start of the
    // action line.
    if (isFile)
        sizeLabel->setText(gAppFormatFileSize(attachment.value(QStringLiteral("size")).toLongLong(), true, 2));
    sizeLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);

    const QStringList codes = gAppAttachmentPermissionCodes(attachment);
    const int sessionType = sessionModel()->sessionType();
    const bool special = sessionType == 10 || sessionType == 11;
    // The user's own attachment outside session types 10 and 11. It can be saved and, if a file,
    // updated whatever the codes say, and it gets no dump button.
    const bool ownOrdinary = senderId == pass.me && !special;

    // Created before the save and update buttons because both are given this bar.
    auto *progress = new IMProgressBar(info, card);
    const QString progressSheet =
        QStringLiteral("#IMProgressBar{background-color: rgb(219,219,219);border:0px;min-height: 1px; max-height: 1px;}");
    if (localPath.isEmpty()) {
        progress->setStyleSheet(progressSheet);
    } else {
        progress->setStyleSheet(progressSheet + QLatin1Char(' ') + QString(11, QLatin1Char('\t'))
                                + QStringLiteral("#IMProgressBar::chunk { border-image: url(:/images/sync/progress_chunk_secc.png);}"));
        // A file already on disk shows as a finished download.
        progress->setValue(100);
    }

    auto *openDir = new IMOpenDirButton(info, QString(), card);
    openDir->setStyleSheet(QStringLiteral("QPushButton {color:#2673c4;} QPushButton:hover {color:#3d96f5;}"));
    openDir->setCursor(Qt::PointingHandCursor);

    IMDownLoadButton *saveAs = nullptr;
    // The button works with the progress bar and the open-folder button, which is why both exist
    // by now. Either the file or the folder code is enough.
    if (ownOrdinary || codes.contains(QStringLiteral("file_download")) || codes.contains(QStringLiteral("folder_download"))) {
        saveAs = new IMDownLoadButton(info, progress, openDir, card);
        saveAs->setEnabled(enabled);
        saveAs->setCursor(Qt::PointingHandCursor);
        saveAs->setObjectName(QStringLiteral("IMPushButton"));
        saveAs->setStyleSheet(QStringLiteral("#IMPushButton {color:#2673c4;} #IMPushButton:hover {color:#3d96f5;}"));
        saveAs->setText(QStringLiteral("另存为"));
        connect(saveAs, &IMDownLoadButton::fileDownloadFailed, this, &SessionTableView::fileDownloadFailedSlot);
    }

    QPushButton *dump = nullptr;
    // Offered for other people's attachments, and for own ones only in session types 10 and 11, in
    // both cases only with a dump code.
    if (!ownOrdinary && (codes.contains(QStringLiteral("file_dump")) || codes.contains(QStringLiteral("folder_dump")))) {
        dump = new QPushButton(QStringLiteral("转存"), card);
        dump->setEnabled(enabled);
        dump->setCursor(Qt::PointingHandCursor);
        // A plain QPushButton has no constructor argument for the info, so it is attached here for
        // the clicked slot.
        gAppSetAttachmentInfo(dump, info);
        dump->setStyleSheet(QStringLiteral(".QPushButton {color:#2673c4;}.QPushButton:hover {color:#3d96f5;}"));
        connect(dump, &QPushButton::clicked, this, &SessionTableView::saveToCloudDisk);
    }

    IMUpdateButton *update = nullptr;
    if (isFile) {
        const bool fromGroup = attachment.value(QStringLiteral("is_from_group")).toBool();
        // A group file needs all four codes, and one missing is enough to refuse; any other file
        // needs just "file_edit".
        const bool canEdit = fromGroup
            ? codes.contains(QStringLiteral("file_remark")) && codes.contains(QStringLiteral("file_rename"))
                && codes.contains(QStringLiteral("file_del")) && codes.contains(QStringLiteral("file_move"))
            : codes.contains(QStringLiteral("file_edit"));
        if (ownOrdinary || canEdit) {
            update = new IMUpdateButton(info, sizeLabel, progress, card);
            // The list is read by position: sender, file version, remote folder id. Keep that
            // order when adding to it.
            update->setProperty("updateInfo",
                                QStringList{senderId, attachment.value(QStringLiteral("file_version")).toString(),
                                            attachment.value(QStringLiteral("folder_remote_id")).toString()});
            update->setEnabled(enabled);
            update->setCursor(Qt::PointingHandCursor);
            update->setText(QStringLiteral("更新文件"));
            update->setObjectName(QStringLiteral("IMUpdateButton"));
            update->setStyleSheet(QStringLiteral("#IMUpdateButton {color:#2673c4;} #IMUpdateButton:hover {color:#3d96f5;}"));
            connect(update, &IMUpdateButton::updateToCloudDiskReturnSignal, this,
                    &SessionTableView::updateToCloudDiskReturnSlot);
        }
    }

    auto *actionLine = new QHBoxLayout;
    actionLine->addWidget(sizeLabel);
    actionLine->addSpacing(30);
    // Pushes the actions to the right edge, away from the size. Absent buttons are left out and
    // take no space.
    actionLine->addStretch();
    if (saveAs)
        actionLine->addWidget(saveAs);
    actionLine->addWidget(openDir);
    if (dump)
        actionLine->addWidget(dump);
    if (update)
        actionLine->addWidget(update);
    auto *block = new QVBoxLayout;
    block->addWidget(nameButton);
    block->addStretch();
    block->addLayout(actionLine);
    line->addWidget(iconButton);
    line->addLayout(block);
    cardLayout->addLayout(line);
    cardLayout->addWidget(progress);

    bubbleLayout->addWidget(card);
    // Without spacing the cards touch, which the open-sided frames from cardSheet need to look
    // like one block.
    bubbleLayout->setSpacing(0);
    bubbleLayout->setSizeConstraint(QLayout::SetMinimumSize);
}
