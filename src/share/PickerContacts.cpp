/*
 * Moves picked contacts into the chosen list and manages the notice on an empty picker page. A
 * picked person is added directly. A picked group is first looked up by id in the tree, then its
 * loaded members are added one by one. The current user's id is compared on both paths, so users
 * do not pick themselves, and a search that finds only them counts as empty.
 */
#include "PickerContacts.h"

#include "AbstractHTTPRequestTreeItem.h"
#include "AbstractTreeModel.h"
#include "AppPaths.h"
#include "ChoosedUserListModel.h"
#include "ItemDataRoles.h"

#include <QAbstractItemView>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// "微软雅黑" is the UI's CJK font by substitution (FrameLook).
const QString kNoticeStyle = QStringLiteral("color:#464646;font: 9pt '微软雅黑';");

QString recordId(const QVariantMap &record)
{
    return record.value(QStringLiteral("id")).toString();
}

} // namespace

AbstractHTTPRequestTreeItem *gAppFindPickerGroup(const QString &id, int mode, AbstractHTTPRequestTreeItem *parent)
{
    if (!parent)
        return nullptr;
    // The key marks which records are groups in this mode; any other mode finds nothing.
    const QString key = mode == 0 ? QStringLiteral("circle_id") : mode == 1 ? QStringLiteral("grade") : QString();
    if (key.isEmpty())
        return nullptr;
    for (AbstractHTTPRequestTreeItem *child : parent->children()) {
        const QVariantMap record = child->data(0).toMap();
        // A record without the key is skipped together with its children. The search is depth
        // first, so the first match in tree order wins.
        if (!record.contains(key))
            continue;
        if (recordId(record) == id)
            return child;
        if (AbstractHTTPRequestTreeItem *found = gAppFindPickerGroup(id, mode, child))
            return found;
    }
    return nullptr;
}

void gAppChooseGroupMembers(const AbstractHTTPRequestTreeItem *item, ChoosedUserListModel *chosen)
{
    if (!item)
        return;
    const QString ownId = gAppCurrentUserId();
    for (const AbstractHTTPRequestTreeItem *child : item->children()) {
        const QVariantMap record = child->data(0).toMap();
        // Only records with "circle_id" are descended into; the rest are added as persons.
        if (record.contains(QStringLiteral("circle_id")))
            gAppChooseGroupMembers(child, chosen);
        else if (recordId(record) != ownId)
            chosen->addUser(record);
    }
}

void gAppChoosePickedContacts(const QModelIndexList &indexes, AbstractTreeModel *groupTree, int mode,
                              ChoosedUserListModel *chosen)
{
    const QString ownId = gAppCurrentUserId();
    for (const QModelIndex &index : indexes) {
        const QVariantMap record = index.data(ItemDataRole::RowMap).toMap();
        // A group first: its id may equal a person's, the user's own too.
        if (groupTree && index.data(ItemDataRole::PickerIsGroup).toBool()) {
            // The search starts at the item the tree gives for an invalid index. A group that is
            // not found comes back null, which gAppChooseGroupMembers ignores.
            gAppChooseGroupMembers(gAppFindPickerGroup(recordId(record), mode, groupTree->itemOf(QModelIndex())),
                                   chosen);
            continue;
        }
        // An empty record has an empty id, which would differ from the user's own and be added
        // without this check.
        if (!record.isEmpty() && recordId(record) != ownId)
            chosen->addUser(record);
    }
}

bool gAppSearchFoundNoOne(const QAbstractItemModel *results)
{
    // Row 0 is read only when it is the single result; two rows count as a find even if one is the
    // current user.
    const int found = results->rowCount();
    return found == 0
        || (found == 1
            && recordId(results->index(0, 0).data(ItemDataRole::RowMap).toMap()) == gAppCurrentUserId());
}

QLabel *gAppPickerPageNotice(QAbstractItemView *view, const QString &text)
{
    // Laid out on the viewport so that it stays centred whatever size the view takes.
    auto *label = new QLabel(text, view->viewport());
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(kNoticeStyle);
    // Clicks on the notice go through to the view beneath it.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    // A widget holds one layout, so call this once per view; gAppShowPickerPageNotice ensures that
    // by reusing label.
    auto *layout = new QVBoxLayout(view->viewport());
    layout->addWidget(label, 0, Qt::AlignCenter);
    return label;
}

void gAppShowPickerPageNotice(QLabel *&label, QAbstractItemView *view, const QString &text, bool empty)
{
    // label must start as null and belong to this view. The text is used only when the label is
    // created; later calls just show or hide it.
    if (empty) {
        if (!label)
            label = gAppPickerPageNotice(view, text);
        label->show();
    } else if (label) {
        label->hide();
    }
}
