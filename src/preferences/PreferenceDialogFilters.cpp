// The sync page's filter list: formats the sync leaves alone.
#include "PreferenceDialog.h"

#include "ui_PreferenceDialog.h"

void PreferenceDialog::initFilterSection() {}
void PreferenceDialog::addBtnEnable(QString) {}
void PreferenceDialog::deleteBtnEnable(QModelIndex) {}
void PreferenceDialog::addFilterFormat() {}
void PreferenceDialog::deleteFilterFormat() {}
void PreferenceDialog::resetFilterFormat() {}
void PreferenceDialog::saveFilterFormats() {}
