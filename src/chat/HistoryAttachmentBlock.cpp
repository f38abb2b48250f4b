/*
 * Builds the widget for one attachment of a chat message: icon, name, size, progress line and the
 * action buttons open to the user. The constructor picks the frame by the attachment's place among
 * its siblings, then lays out either a plain notice for a deleted attachment or the full item. The
 * full item looks up the local copy first, because the path goes into the info list that is then
 * handed to its buttons. Permission codes, the sender and the chat type decide which actions
 * appear.
 */
#include "HistoryAttachmentBlock.h"

#include "ChatAttachmentInfo.h"
#include "FormatHelpers.h"
#include "IMDownLoadButton.h"
#include "IMOpenDirButton.h"
#include "IMPreviewButton.h"
#include "IMProgressBar.h"
#include "IMUpdateButton.h"
#include "RichTextHelpers.h"
#include "ShellHelpers.h"
#include "UserDatabase.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString kDeletedText = QStringLiteral("该附件已删除");
const QString kProgressSheet =
    QStringLiteral("#IMProgressBar{background-color: #ebebeb;border:0px;min-height: 1px; max-height: 1px;}");

// Callers pass the file and the folder form of one permission, and either is enough. An empty
// wanted list gives false.
bool containsAny(const QStringList &codes, const QStringList &wanted)
{
    for (const QString &code : wanted)
        if (codes.contains(code))
            return true;
    return false;
}

// One missing code is enough to fail; an empty wanted list gives true.
bool containsAll(const QStringList &codes, const QStringList &wanted)
{
    for (const QString &code : wanted)
        if (!codes.contains(code))
            return false;
    return true;
}

} // namespace

HistoryAttachmentBlock::HistoryAttachmentBlock(const QVariantMap &message, const QVariantMap &attachment, int position,
                                               int count, const Context &context, QWidget *parent)
    : QWidget(parent)
{
    // The style sheets from borderStyle() select by this name, so the frame goes on the block and
    // not on the widgets inside it.
    setObjectName(QStringLiteral("attachWidget"));
    setStyleSheet(borderStyle(position, count));
    // The id "-1" marks a deleted attachment. No buttons are made for it and _info is not filled,
    // so info() answers with blank fields.
    if (attachment.value(QStringLiteral("id")).toString() == QLatin1String("-1")) {
        buildDeleted();
        return;
    }
    buildItem(message, attachment, context);
}

HistoryAttachmentBlock::~HistoryAttachmentBlock() = default;

QStringList HistoryAttachmentBlock::info() const
{
    // Pads a copy with empty strings, so a caller can read any position below FieldCount even when
    // the block stands for a deleted attachment.
    QStringList info = _info;
    while (info.size() < FieldCount)
        info << QString();
    return info;
}

// buildItem() creates this button under conditions, so callers have to expect null.
QPushButton *HistoryAttachmentBlock::dumpButton() const
{
    return _dumpButton;
}

// Stacked blocks share one outer frame. With a count of 3, position 0 draws the top and upper
// corners, 1 the sides alone and 2 the bottom and lower corners; a single attachment gets the
// whole border.
QString HistoryAttachmentBlock::borderStyle(int position, int count)
{
    if (count <= 1)
        return QStringLiteral("#attachWidget {border:1px solid #ebebeb;border-radius:5px;}");
    if (position == 0)
        return QStringLiteral("#attachWidget {border-left:1px solid #ebebeb;border-top:1px solid #ebebeb;"
                              "border-right:1px solid #ebebeb;border-top-left-radius:5px;border-top-right-radius:5px;}");
    if (position == count - 1)
        return QStringLiteral("#attachWidget {border-left:1px solid #ebebeb;border-bottom:1px solid #ebebeb;"
                              "border-right:1px solid #ebebeb;border-bottom-left-radius:5px;"
                              "border-bottom-right-radius:5px;}");
    return QStringLiteral("#attachWidget {border-left:1px solid #ebebeb;border-right:1px solid #ebebeb;}");
}

// Case does not matter: "PNG" gives the picture text, "pdf" the file text. A folder is answered
// before its extension is looked at.
QString HistoryAttachmentBlock::previewToolTip(bool isFile, const QString &extension)
{
    if (!isFile)
        return QStringLiteral("点击查看文件夹");
    // A substring test on purpose: an empty extension counts as a picture, as does "jp".
    return QStringLiteral("jpg/png/bmp/ioc/jpeg/gif").contains(extension, Qt::CaseInsensitive)
        ? QStringLiteral("点击预览图片")
        : QStringLiteral("点击预览文件");
}

void HistoryAttachmentBlock::buildDeleted()
{
    auto *icon = new QLabel(this);
    icon->setPixmap(QPixmap(QStringLiteral(":/images/im/delete_file_icon.png")));
    icon->setCursor(Qt::PointingHandCursor);
    icon->setFixedSize(50, 50);
    icon->setToolTip(kDeletedText);
    auto *text = new QLabel(kDeletedText, this);
    text->setStyleSheet(QStringLiteral("color:#676767;"));
    auto *rule = new QLabel(this);
    rule->setStyleSheet(QStringLiteral("background-color: rgb(219,219,219);min-height:1px; max-height:1px;"));

    auto *pair = new QHBoxLayout;
    pair->addWidget(icon);
    pair->addWidget(text);
    auto *outer = new QVBoxLayout(this);
    outer->addLayout(pair);
    outer->addWidget(rule);
}

void HistoryAttachmentBlock::buildItem(const QVariantMap &message, const QVariantMap &attachment,
                                       const Context &context)
{
    const QString id = attachment.value(QStringLiteral("id")).toString();
    // Whatever is not "file" is treated as a folder from here on.
    const bool isFile = attachment.value(QStringLiteral("type")).toString() == QLatin1String("file");
    const QString extension = attachment.value(QStringLiteral("ext_type")).toString();
    const QString senderId = message.value(QStringLiteral("from_user_id")).toString();
    const QString messageId = message.value(QStringLiteral("id")).toString();

    // The lookup fills topPath with what the open-folder button shows: the file, or the
    // downloaded top folder of a folder attachment.
    QString topPath;
    // Without a database both paths stay empty and the item is shown as not downloaded.
    const QString localPath =
        context.database ? context.database->getFileDownloadedPath(topPath, id, senderId, messageId, 1) : QString();
    // Takes localPath, so it follows the lookup, and must be complete before the widgets below
    // receive it in their constructors.
    _info = gAppBuildAttachmentInfo(attachment, messageId, localPath, senderId, context.circleId);
    // An attachment without an id still gets its full row, with false passed as enabled to both
    // preview buttons.
    const bool enabled = !id.isEmpty();

    // Shared by the icon and the name so that both react alike. A file passes on failed downloads,
    // a folder is given its attachment map instead. The attachment is captured by reference, which
    // holds because the lambda is used within this method alone.
    const auto wirePreview = [this, &attachment, isFile](IMPreviewButton *button) {
        connect(button, &IMPreviewButton::previewFileFromBtn, this, &HistoryAttachmentBlock::previewFileFromBtn);
        if (isFile)
            connect(button, &IMPreviewButton::fileDownloadFailed, this, &HistoryAttachmentBlock::fileDownloadFailed);
        else
            button->setAttachmentMap(attachment);
        button->setCursor(Qt::PointingHandCursor);
    };

    auto *iconButton = new IMPreviewButton(enabled, _info, isFile, false, this);
    iconButton->setFlat(true);
    // A folder passes an empty extension and true as the last argument, so a stray "ext_type" has
    // no influence on its icon.
    iconButton->setIcon(QIcon(loadIconByFileExtension(3, isFile ? extension : QString(), !isFile)));
    iconButton->setIconSize(QSize(50, 50));
    iconButton->setFixedSize(50, 50);
    iconButton->setToolTip(previewToolTip(isFile, extension));
    wirePreview(iconButton);

    auto *nameButton = new IMPreviewButton(enabled, _info, isFile, true, this);
    const QString fullName = gAppAttachmentDisplayName(attachment);
    // A button reads "&" as the mark of a shortcut key.
    QString elided = nameButton->fontMetrics().elidedText(fullName, Qt::ElideRight, 350);
    // Shortened first and escaped afterwards: doubling earlier would count the extra "&" in the
    // 350 px and could cut a pair in two. "a&b" is set as "a&&b" and appears as "a&b".
    nameButton->setText(elided.replace(QLatin1Char('&'), QStringLiteral("&&")));
    // The tool tip gets the full name with single "&", which marks no shortcut there.
    nameButton->setToolTip(gAppToolTipFromPlainText(fullName));
    nameButton->setStyleSheet(QStringLiteral("color: rgb(42, 42, 42);"));
    nameButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    wirePreview(nameButton);

    auto *sizeLabel = new QLabel(this);
    // A folder's label stays empty but keeps its place under the name.
    if (isFile)
        sizeLabel->setText(gAppFormatFileSize(attachment.value(QStringLiteral("size")).toLongLong(), true, 2));
    sizeLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);

    // Made ahead of the save and update buttons, whose constructors take it, although it is laid
    // out last.
    auto *progress = new IMProgressBar(_info, this);
    progress->setObjectName(QStringLiteral("IMProgressBar"));
    // A local copy is shown as a finished line: the chunk picture joins the style and the value
    // goes to 100. Without one the line keeps its plain background.
    if (localPath.isEmpty()) {
        progress->setStyleSheet(kProgressSheet);
    } else {
        progress->setStyleSheet(
            kProgressSheet
            + QStringLiteral(" #IMProgressBar::chunk { border-image: url(:/images/sync/progress_chunk_secc.png);}"));
        progress->setValue(100);
    }

    auto *openDir = new IMOpenDirButton(_info, topPath, this);
    openDir->setStyleSheet(QStringLiteral("QPushButton {color:#2673c4;} QPushButton:hover {color:#3d96f5;}"));
    openDir->setCursor(Qt::PointingHandCursor);

    const QStringList codes = gAppAttachmentPermissionCodes(attachment);
    // Groups of types 10 and 11 follow a circle or an organisation: there even the sender's own
    // items obey the codes.
    const bool unrestricted = senderId == context.currentUserId && context.chatType != 10 && context.chatType != 11;

    IMDownLoadButton *saveAs = nullptr;
    // The sender's own item in a chat of type 0 gets this button without any code; in type 10 the
    // same sender needs file_download or folder_download.
    if (unrestricted || containsAny(codes, {QStringLiteral("file_download"), QStringLiteral("folder_download")})) {
        saveAs = new IMDownLoadButton(_info, progress, openDir, this);
        saveAs->setObjectName(QStringLiteral("IMPushButton"));
        saveAs->setStyleSheet(QStringLiteral("#IMPushButton {color:#2673c4;} #IMPushButton:hover {color:#3d96f5;}"));
        saveAs->setCursor(Qt::PointingHandCursor);
        saveAs->setText(QStringLiteral("另存为"));
        connect(saveAs, &IMDownLoadButton::fileDownloadFailed, this, &HistoryAttachmentBlock::fileDownloadFailed);
    }

    // Items that count as unrestricted get no such button; for the others one of the two codes
    // brings it.
    if (!unrestricted && containsAny(codes, {QStringLiteral("file_dump"), QStringLiteral("folder_dump")})) {
        _dumpButton = new QPushButton(QStringLiteral("转存"), this);
        // A plain QPushButton has no info parameter, so the info is attached to it separately.
        // Nothing is connected here; the button is handed out through dumpButton().
        gAppSetAttachmentInfo(_dumpButton, _info);
        _dumpButton->setCursor(Qt::PointingHandCursor);
        _dumpButton->setStyleSheet(QStringLiteral(".QPushButton {color:#2673c4;}.QPushButton:hover {color:#3d96f5;}"));
    }

    IMUpdateButton *update = nullptr;
    if (isFile) {
        // A file from a group needs the four codes together, so with file_move missing canEdit is
        // false. Other files need file_edit alone. For unrestricted items the result does not
        // matter.
        const bool canEdit = attachment.value(QStringLiteral("is_from_group")).toBool()
            ? containsAll(codes, {QStringLiteral("file_remark"), QStringLiteral("file_rename"),
                                  QStringLiteral("file_del"), QStringLiteral("file_move")})
            : codes.contains(QStringLiteral("file_edit"));
        if (unrestricted || canEdit) {
            update = new IMUpdateButton(_info, sizeLabel, progress, this);
            // The positions carry the meaning: sender id, file version, remote folder id. A
            // missing value becomes an empty string, so the ones after it do not move up.
            update->setProperty("updateInfo",
                                QStringList{senderId, attachment.value(QStringLiteral("file_version")).toString(),
                                            attachment.value(QStringLiteral("folder_remote_id")).toString()});
            update->setCursor(Qt::PointingHandCursor);
            update->setText(QStringLiteral("更新文件"));
            update->setObjectName(QStringLiteral("IMUpdateButton"));
            update->setStyleSheet(
                QStringLiteral("#IMUpdateButton {color:#2673c4;} #IMUpdateButton:hover {color:#3d96f5;}"));
            connect(update, &IMUpdateButton::updateToCloudDiskReturnSignal, this,
                    &HistoryAttachmentBlock::updateToCloudDiskReturnSignal);
        }
    }

    auto *nameColumn = new QVBoxLayout;
    nameColumn->addWidget(nameButton);
    nameColumn->addWidget(sizeLabel);

    auto *actionRow = new QHBoxLayout;
    actionRow->setSpacing(9);
    // The save button stands first in the row although it was built after openDir, which its
    // constructor takes. Buttons that were not created are skipped.
    if (saveAs)
        actionRow->addWidget(saveAs);
    actionRow->addWidget(openDir);
    if (_dumpButton)
        actionRow->addWidget(_dumpButton);
    if (update)
        actionRow->addWidget(update);
    auto *actionBox = new QVBoxLayout;
    // The stretch on top pushes the buttons down to the lower edge of the row.
    actionBox->addStretch();
    actionBox->addLayout(actionRow);

    auto *inner = new QHBoxLayout;
    inner->addWidget(iconButton);
    inner->addLayout(nameColumn);
    inner->addStretch(60);
    inner->addLayout(actionBox);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(9, 6, 12, 6);
    outer->addLayout(inner);
    // Added to the outer layout, so the line runs below the whole row and not just under the name.
    outer->addWidget(progress);
}
