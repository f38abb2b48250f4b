/*
 * Shows recent files and folders as a list in which each inserted model row gets a widget of its
 * own, built from the record map the model returns. rowsInserted() opens the user database, has
 * buildRow() make the widgets and collects their action panels in _actionWidgets; event() shows
 * the panel under the mouse and hides the others. That list and _hoveredRow are cleared together
 * when rows are inserted or the view is reset. Clicks and download failures from the row buttons
 * come back to slots here, which emit signals for the owner or show a result tip.
 */
#include "RecentFileListView.h"

#include "ActionResultTip.h"
#include "AppPaths.h"
#include "ChatAttachmentInfo.h"
#include "FormatHelpers.h"
#include "IMDownLoadButton.h"
#include "IMOpenDirButton.h"
#include "IMPreviewButton.h"
#include "IMProgressBar.h"
#include "ItemDataRoles.h"
#include "RecentFileModel.h"
#include "RichTextHelpers.h"
#include "ShellHelpers.h"
#include "UserDatabase.h"
#include "UserManager.h"

#include <QHBoxLayout>
#include <QHoverEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <memory>

namespace {

// Each row is as tall as the widget that shows it.
class RowWidgetDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // A row that has no widget yet falls back to the standard item size.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const auto *view = qobject_cast<const QAbstractItemView *>(option.widget);
        if (QWidget *row = view ? view->indexWidget(index) : nullptr)
            return row->sizeHint();
        return QStyledItemDelegate::sizeHint(option, index);
    }
};

QLabel *plainLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(parent);
    // Names come from other users and the server: never read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

// A flat "user_id" wins as soon as the key exists, even with an empty value; only without it is
// the "id" inside the "user" map read. With neither, the result is empty.
QString userIdOf(const QVariantMap &record)
{
    return record.contains(QStringLiteral("user_id"))
        ? record.value(QStringLiteral("user_id")).toString()
        : record.value(QStringLiteral("user")).toMap().value(QStringLiteral("id")).toString();
}

} // namespace

RecentFileListView::RecentFileListView(QWidget *parent) : QListView(parent)
{
    // Qt sends a widget hover events only with this attribute, and event() depends on them.
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    // The view does not take ownership of a delegate; the parent given here deletes it.
    setItemDelegate(new RowWidgetDelegate(this));
    _actionResultTip = new ActionResultTip(QSize(645, 28), QPoint(6, 6), QStringLiteral("保存成功"), this);
    _actionResultTip->setObjectName(QStringLiteral("actionResultTip"));
}

RecentFileListView::~RecentFileListView() = default;

// Only forgets the panels; the widgets themselves belong to their rows.
void RecentFileListView::clearActionWidgets()
{
    _actionWidgets.clear();
}

// Records the row without showing or hiding anything. event() then treats that row as already
// shown, so hovering it changes nothing until another row or a leave comes between.
void RecentFileListView::setHoveredRow(int row)
{
    _hoveredRow = row;
}

int RecentFileListView::hoveredRow() const
{
    return _hoveredRow;
}

// Read at the next insertion; rows already built keep the paths they were given.
void RecentFileListView::setDatabasePath(const QString &path)
{
    _databasePath = path;
}

void RecentFileListView::reset()
{
    // Cleared before the base call, because that releases the row widgets and the panels inside
    // them go too.
    _actionWidgets.clear();
    _hoveredRow = -1;
    QListView::reset();
}

bool RecentFileListView::event(QEvent *e)
{
    switch (e->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverMove: {
        // The hover position is relative to the view, while indexAt() expects viewport
        // coordinates.
        const QPoint at = viewport()->mapFrom(this, static_cast<QHoverEvent *>(e)->pos());
        const int row = indexAt(at).row();
        // Over empty space the row is -1 and the last panel stays visible. The size check covers
        // rows without a panel, and the last test avoids repeating the work on each mouse move
        // within a row.
        if (row >= 0 && row < _actionWidgets.size() && row != _hoveredRow)
            showActionsOf(row);
        break;
    }
    case QEvent::HoverLeave:
        // No panel has index -1, so this hides them all and clears the hovered row.
        showActionsOf(-1);
        break;
    default:
        break;
    }
    return QListView::event(e);
}

void RecentFileListView::showActionsOf(int row)
{
    for (int i = 0; i < _actionWidgets.size(); ++i) {
        if (_actionWidgets.at(i))
            _actionWidgets.at(i)->setVisible(i == row);
    }
    _hoveredRow = row;
}

// Panels are appended in row order and looked up by position, so position and row number agree for
// an insertion that starts at row 0: rows 0 to 2 give panels 0 to 2.
void RecentFileListView::rowsInserted(const QModelIndex &parent, int first, int last)
{
    QListView::rowsInserted(parent, first, last);
    _actionWidgets.clear();
    _hoveredRow = -1;
    // One database object serves the whole batch and ends with this call, so the row widgets must
    // not hold on to it.
    std::unique_ptr<UserDatabase> database =
        _databasePath.isEmpty() ? std::make_unique<UserDatabase>() : std::make_unique<UserDatabase>(_databasePath);
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = model()->index(row, 0, parent);
        setIndexWidget(index, buildRow(index.data(ItemDataRole::RowMap).toMap(), *database));
    }
    // The base call ran before the row widgets existed; now that the delegate can answer with
    // their heights, the scroll geometry is worked out again.
    updateGeometries();
}

// Returns a widget without a parent, which setIndexWidget() then takes over. Each call also
// appends exactly one panel to _actionWidgets, so a second call for the same row would shift the
// panels after it.
QWidget *RecentFileListView::buildRow(const QVariantMap &record, UserDatabase &database)
{
    const auto *recent = qobject_cast<RecentFileModel *>(model());
    const QString me = gAppCurrentUserId();
    const QString id = record.value(QStringLiteral("id")).toString();
    // The presence of "ext_type" decides, not its value: a file with an empty extension is still a
    // file.
    const bool isFile = record.contains(QStringLiteral("ext_type"));
    const bool fromGroup = record.value(QStringLiteral("is_from_group")).toBool();
    // An item from a group is owned by the session, any other by its user. With a model of another
    // class there is no session to ask, so the user id is used for both.
    const QString ownerId = fromGroup && recent ? recent->sessionId() : userIdOf(record);
    const QString circleId = recent ? recent->circleId() : QString();
    const QStringList codes = gAppAttachmentPermissionCodes(record);

    // The records carry no "type": the descriptor's kind follows the extension's presence.
    QVariantMap typed = record;
    typed.insert(QStringLiteral("type"), isFile ? QStringLiteral("file") : QStringLiteral("folder"));
    QString topPath;
    const QString localPath = database.getFileDownloadedPath2(topPath, id, ownerId, me, 1);
    // Field 6 is the item id: the buttons record their downloads under it.
    const QStringList info = gAppBuildAttachmentInfo(typed, id, localPath, ownerId, circleId);
    const QString displayName = info.value(FieldName);

    auto *rowWidget = new QWidget;
    auto *rowLayout = new QHBoxLayout(rowWidget);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    auto *base = new QWidget(rowWidget);
    base->setObjectName(QStringLiteral("baseWidget"));
    base->setStyleSheet(QStringLiteral("#baseWidget:hover{border:1px solid #8fc0dd;background-color:#f1f6fc;}"));
    rowLayout->addWidget(base);
    rowLayout->addSpacing(9);
    auto *baseLayout = new QHBoxLayout(base);

    auto *content = new QWidget(base);
    content->setStyleSheet(QStringLiteral("QLabel,QWidget{background-color:transparent;}"));
    auto *contentLayout = new QHBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(9);

    auto *preview = new IMPreviewButton(true, info, isFile, false, content);
    preview->setAttachmentMap(typed);
    preview->setFlat(true);
    preview->setIcon(QIcon(loadIconByFileExtension(3, isFile ? record.value(QStringLiteral("ext_type")).toString()
                                                               : QString(),
                                                   !isFile)));
    preview->setIconSize(QSize(50, 50));
    preview->setFixedSize(50, 50);
    preview->setStyleSheet(QStringLiteral("background-color:transparent;"));
    preview->setCursor(Qt::PointingHandCursor);
    connect(preview, &IMPreviewButton::previewFileFromBtn, this, &RecentFileListView::previewFileSlot);
    if (isFile)
        connect(preview, &IMPreviewButton::fileDownloadFailed, this, &RecentFileListView::fileDownloadFailedSlot);
    contentLayout->addWidget(preview);

    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    // Elided to 365 px inside a 380 px label, measured with the view's font; the tool tip carries
    // the full name.
    auto *name = plainLabel(fontMetrics().elidedText(displayName, Qt::ElideRight, 365), content);
    name->setObjectName(QStringLiteral("nameLabel"));
    name->setFixedWidth(380);
    name->setToolTip(gAppToolTipFromPlainText(displayName));
    name->setStyleSheet(QStringLiteral("QLabel{background-color:transparent;}"));
    column->addWidget(name);
    auto *line = new QHBoxLayout;
    auto *time = plainLabel(record.value(QStringLiteral("update_timestamp")).toString(), content);
    time->setFixedWidth(130);
    auto *size = plainLabel(
        isFile ? gAppFormatFileSize(record.value(QStringLiteral("size")).toLongLong(), true, 2) : QString(), content);
    // The fixed width holds even for a folder's empty size text, so the senders line up from row
    // to row.
    size->setFixedWidth(80);
    size->setStyleSheet(QStringLiteral("background-color:transparent;"));
    auto *sender = plainLabel(QStringLiteral("发送者: %1").arg(senderName(record)), content);
    sender->setObjectName(QStringLiteral("senderLabel"));
    sender->setStyleSheet(QStringLiteral("background-color:transparent;"));
    line->addWidget(time);
    line->addWidget(size);
    line->addWidget(sender);
    line->addStretch();
    column->addLayout(line);
    contentLayout->addLayout(column);

    auto *actions = new QWidget(base);
    actions->setObjectName(QStringLiteral("actionWidget"));
    actions->setStyleSheet(QStringLiteral("background-color:transparent;"));
    auto *actionLayout = new QHBoxLayout(actions);
    actionLayout->setSpacing(9);

    // The actions are links on the row's own background: with a transparent background but
    // the native frame, the style would paint a hovered button black.
    auto *openDir = new IMOpenDirButton(info, topPath, actions);
    openDir->setStyleSheet(
        QStringLiteral("QPushButton {color:#2673c4;background-color:transparent;border:none;}"
                       " QPushButton:hover {color:#3d96f5;}"));
    openDir->setCursor(Qt::PointingHandCursor);
    // Either code is enough, whatever the item's kind. Without one the row has no save button or
    // progress bar, but the open button stays.
    if (codes.contains(QStringLiteral("file_download")) || codes.contains(QStringLiteral("folder_download"))) {
        auto *progress = new IMProgressBar(info, actions);
        // The bar is a child of the panel but not in its layout; it is handed to the save button.
        progress->hide();
        auto *saveAs = new IMDownLoadButton(info, progress, openDir, actions);
        saveAs->setText(QStringLiteral("另存为"));
        saveAs->setObjectName(QStringLiteral("IMPushButton"));
        saveAs->setStyleSheet(QStringLiteral(
            "#IMPushButton {color:#2673c4;background-color:transparent;border:none;} #IMPushButton:hover {color:#3d96f5;}"));
        saveAs->setCursor(Qt::PointingHandCursor);
        connect(saveAs, &IMDownLoadButton::fileDownloadFailed, this, &RecentFileListView::fileDownloadFailedSlot);
        actionLayout->addWidget(saveAs);
    }
    // Created before the save button, which needs its pointer, but added after it, so that the
    // save link comes first.
    actionLayout->addWidget(openDir);
    // A group item never counts as own: even if its user is the current one, the dump button
    // appears when a dump code is present. Outside a group the user's own items do not get it.
    const bool own = !fromGroup && record.value(QStringLiteral("user")).toMap().value(QStringLiteral("id")).toString() == me;
    if (!own && (codes.contains(QStringLiteral("file_dump")) || codes.contains(QStringLiteral("folder_dump")))) {
        auto *dump = new QPushButton(QStringLiteral("转存"), actions);
        // saveToCloudDisk() reads this back from the clicked button, so it must be attached before
        // a click can arrive.
        gAppSetAttachmentInfo(dump, info);
        dump->setStyleSheet(
            QStringLiteral(".QPushButton {color:#2673c4;background-color:transparent;border:none;}"
                           ".QPushButton:hover {color:#3d96f5;}"));
        dump->setCursor(Qt::PointingHandCursor);
        connect(dump, &QPushButton::clicked, this, &RecentFileListView::saveToCloudDisk);
        actionLayout->addWidget(dump);
    }

    baseLayout->addWidget(content);
    baseLayout->addStretch();
    baseLayout->addWidget(actions);
    _actionWidgets.append(actions);
    // An explicit hide keeps the panel hidden when the row itself is shown, until event() makes it
    // visible.
    actions->hide();
    return rowWidget;
}

// In a discussion the record names its sender. Otherwise there are two sides: the current user's
// items show the name of the current company entry, percent-decoded, and the other side's show the
// session name. Without a RecentFileModel the other side's name is empty.
QString RecentFileListView::senderName(const QVariantMap &record) const
{
    const auto *recent = qobject_cast<RecentFileModel *>(model());
    if (recent && recent->isDiscussion())
        return record.value(QStringLiteral("user")).toMap().value(QStringLiteral("name")).toString();
    if (userIdOf(record) == gAppCurrentUserId()) {
        const QVariant company = UserManager::sharedInstance()->currentCompany();
        return gAppPercentDecodeVariant(company.toMap().value(QStringLiteral("name"))).toString();
    }
    return recent ? recent->sessionName() : QString();
}

// Works only as a slot of the dump button: a direct call has no sender() to read the attachment
// from. The last argument is true when the item has no circle id.
void RecentFileListView::saveToCloudDisk()
{
    const QStringList info = gAppAttachmentInfo(sender());
    emit saveFileToCloudDiskSignal(info.value(FieldId), info.value(FieldIsFolder).toInt(),
                                   info.value(FieldCircleId).isEmpty());
}

// An empty error means success; anything else is appended to the failure text. The first argument
// is not used, so the tip does not say which item it is about.
void RecentFileListView::saveFileToCloudDiskReturnSlot(const QString &, const QString &error)
{
    _actionResultTip->showResult(error.isEmpty() ? QStringLiteral("保存成功")
                                                 : QStringLiteral("保存失败,%1").arg(error));
}

void RecentFileListView::hideActionResultTip()
{
    _actionResultTip->hideTip();
}

// Serves both the preview and the save buttons of the rows; a later result goes to the same tip.
void RecentFileListView::fileDownloadFailedSlot(const FileTransferTask &task)
{
    _actionResultTip->showResult(QStringLiteral("下载失败,%1").arg(task.error_desc));
}

// Passes the request on unchanged; opening the preview is left to whoever is connected to the
// signal.
void RecentFileListView::previewFileSlot(const QString &fileId, const QString &name, qint64 size, bool noCircle)
{
    emit previewFileFromIM(fileId, name, size, noCircle);
}
