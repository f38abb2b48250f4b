/*
 * Builds a fixed listing of seven rows, two folders and then five files, in an item model.
 * fillDemoListing hands literal values to addRow, which turns each set into one QStandardItem with
 * its text, decoration, tool tip and cloud roles; two of the files get a picture painted by photo
 * in place of a type icon. Rows are appended, so the order of the calls is the order of the rows
 * and whatever the model held before stays.
 */
#include "DemoListing.h"

#include "ItemDataRoles.h"
#include "RichTextHelpers.h"
#include "ShellHelpers.h"

#include <QPainter>
#include <QStandardItemModel>

namespace {

QPixmap photo(const QColor &sky, const QColor &ground, int width, int height)
{
    QPixmap picture(width, height);
    QPainter painter(&picture);
    painter.fillRect(0, 0, width, height * 2 / 3, sky);
    // The ground takes what the integer division leaves over, so the bands meet without a gap: at
    // height 300 the sky is 200 and the ground 100. Together they must cover everything, since a
    // new QPixmap starts with undefined pixels.
    painter.fillRect(0, height * 2 / 3, width, height - height * 2 / 3, ground);
    painter.setBrush(QColor(255, 214, 90));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPoint(width * 3 / 4, height / 4), height / 8, height / 8);
    return picture;
}

void addRow(QStandardItemModel &model, int iconKind, const QString &id, const QString &name, const QString &suffix, bool folder,
            qint64 size, const QString &time, const QPixmap &picture = QPixmap())
{
    // A file without a suffix, such as README, gets no trailing dot. Both values go into one arg
    // call, so a "%2" inside a name is not replaced in turn.
    const QString shownName = folder ? name
                              : suffix.isEmpty() ? QStringLiteral("  ") + name
                                                 : QStringLiteral("  %1.%2").arg(name, suffix);
    auto *item = new QStandardItem(shownName);
    item->setData(picture.isNull() ? loadIconByFileExtension(iconKind, suffix, folder) : picture, Qt::DecorationRole);
    item->setData(id, ItemDataRole::CloudItemId);
    item->setData(folder, ItemDataRole::CloudIsFolder);
    item->setData(size, ItemDataRole::CloudSize);
    item->setData(folder ? QString() : QStringLiteral(" 9e107d9d372bb6826bd81d3542a419d6 "), ItemDataRole::CloudChecksum);
    // A folder has no version at all: reading that role from it gives an invalid QVariant, not
    // zero.
    if (!folder)
        item->setData(3u, ItemDataRole::CloudVersion);
    item->setData(QVariantList{QVariantMap{{QStringLiteral("code"), QStringLiteral("folder_upload")}}},
                  ItemDataRole::CloudPermissions);
    item->setData(time, ItemDataRole::CloudModifiedTime);
    item->setData(gAppToolTipFromPlainText(QStringLiteral("名称：%1").arg(name)), Qt::ToolTipRole);
    item->setEditable(false);
    // The model takes ownership of the item here.
    model.appendRow(item);
}

} // namespace

void fillDemoListing(QStandardItemModel &model, int iconKind)
{
    addRow(model, iconKind, QStringLiteral("f1"), QStringLiteral("项目资料"), QString(), true, 0, QStringLiteral("2026-12-01 09:30"));
    addRow(model, iconKind, QStringLiteral("f2"), QStringLiteral("<b>粗体</b>"), QString(), true, 0, QStringLiteral("2026-12-02 10:00"));
    addRow(model, iconKind, QStringLiteral("p1"), QStringLiteral("海边日落"), QStringLiteral("jpg"), false, 2400000,
           QStringLiteral("2026-12-03 18:12"), photo(QColor(110, 170, 230), QColor(40, 120, 90), 400, 300));
    addRow(model, iconKind, QStringLiteral("p2"), QStringLiteral("山顶"), QStringLiteral("png"), false, 820000,
           QStringLiteral("2026-12-04 08:45"), photo(QColor(250, 180, 120), QColor(90, 90, 110), 160, 240));
    addRow(model, iconKind, QStringLiteral("d1"), QStringLiteral("年度报告"), QStringLiteral("docx"), false, 53248,
           QStringLiteral("2026-12-05 14:20"));
    addRow(model, iconKind, QStringLiteral("n1"), QStringLiteral("README"), QString(), false, 512, QStringLiteral("2026-12-06 16:02"));
    addRow(model, iconKind, QStringLiteral("x1"), QStringLiteral("<b>重要</b>说明"), QStringLiteral("txt"), false, 1536,
           QStringLiteral("2026-12-07 11:11"));
}
