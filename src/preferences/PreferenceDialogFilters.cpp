// The sync page's filter list: formats the sync leaves alone.
#include "PreferenceDialog.h"

#include "BaseMessageBox.h"
#include "FilterFormatModel.h"
#include "FilterListView.h"
#include "ItemDataRoles.h"
#include "SyncEngine.h"
#include "SysFilterFormatDelegate.h"
#include "UserDatabase.h"
#include "UserManager.h"
#include "ui_PreferenceDialog.h"

namespace {

// Insertion and removal have to name the same list, so both calls in saveFilterFormats() take this
// constant.
constexpr int kUserList = 0;

} // namespace

void PreferenceDialog::initFilterSection()
{
    _filterFormatModel = new FilterFormatModel(this);
    // Has to precede the selectionModel() connection below, because setModel() replaces the view's
    // selection model.
    ui->listView->setModel(_filterFormatModel);
    ui->listView->setItemDelegate(new SysFilterFormatDelegate(this));

    connect(ui->lineEdit, &QLineEdit::textChanged, this, &PreferenceDialog::addBtnEnable);
    connect(ui->listView, &QListView::clicked, this, &PreferenceDialog::deleteBtnEnable);
    // clicked() reports the mouse only; this also follows moves made with the keyboard or by the
    // code.
    connect(ui->listView->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current) { deleteBtnEnable(current); });
    connect(ui->_addFormat, &QPushButton::clicked, this, &PreferenceDialog::addFilterFormat);
    connect(ui->_deleteFormat, &QPushButton::clicked, this, &PreferenceDialog::deleteFilterFormat);
    connect(ui->_resetFormat, &QPushButton::clicked, this, &PreferenceDialog::resetFilterFormat);
}

void PreferenceDialog::addBtnEnable(QString text)
{
    // Blanks alone enable it too: "添加" then gives the field the focus and adds nothing.
    ui->_addFormat->setEnabled(!text.isEmpty());
}

void PreferenceDialog::deleteBtnEnable(QModelIndex index)
{
    // An index without data reads as false and enables the button, so the slots that may leave no
    // entry to delete disable it themselves.
    ui->_deleteFormat->setEnabled(!index.data(ItemDataRole::FilterIsServerRow).toBool());
}

void PreferenceDialog::addFilterFormat()
{
    QString format = ui->lineEdit->text().trimmed();
    if (format.isEmpty()) {
        ui->lineEdit->setFocus();
        return;
    }
    // The dot is added before the duplicate check, so "tmp" and ".tmp" count as the same format.
    if (!format.startsWith(QLatin1Char('.')))
        format.prepend(QLatin1Char('.'));
    if (_filterFormatModel->contains(format)) {
        BaseMessageBox::information(QStringLiteral("已经添加了相同的文件格式"), this);
        return;
    }
    _filterFormatModel->addFormat(format);
    ui->lineEdit->clear();
}

void PreferenceDialog::deleteFilterFormat()
{
    // Read before the removal, which can change the current index. After row 3 is deleted, row 2
    // becomes current; after row 0, the button is disabled.
    const int row = ui->listView->currentIndex().row();
    if (!_filterFormatModel->removeFormats(ui->listView->selectionModel()->selectedIndexes()))
        return;
    if (row != 0)
        ui->listView->setCurrentIndex(_filterFormatModel->index(row - 1, 0));
    else
        ui->_deleteFormat->setEnabled(false);
}

void PreferenceDialog::resetFilterFormat()
{
    _filterFormatModel->resetFormats();
    ui->_deleteFormat->setEnabled(false);
}

// Stores only the difference collected by the model, so a dialog closed without filter changes
// neither opens the database nor wakes the engine.
void PreferenceDialog::saveFilterFormats()
{
    if (!_filterFormatModel)
        return;
    QStringList added;
    QStringList removed;
    _filterFormatModel->changedFormats(added, removed);
    if (added.isEmpty() && removed.isEmpty())
        return;

    // The database is written before the engine is told, because the engine reads the list from
    // storage again.
    UserDatabase database;
    if (!added.isEmpty())
        database.insertFilterFormatItems(added, kUserList);
    if (!removed.isEmpty())
        database.removeFilterFormatItems(removed, kUserList);
    // The engine reads the list again at its next run; logged out there is none to tell.
    if (SyncEngine *engine = UserManager::sharedInstance()->syncEngine()) {
        // Set before triggerTimeout(), so that a run started by that call already finds the flag.
        engine->setFilterChanged(true);
        engine->triggerTimeout();
    }
}
