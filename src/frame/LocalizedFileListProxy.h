#pragma once

#include <QIdentityProxyModel>

class QFileDialog;

// The file list of Qt's own file dialog, with its times and sizes written in the
// application's language: the dialog's model writes them in the system's (English where the
// session speaks English, "16 Dec 2026"), whatever the default locale says.
class LocalizedFileListProxy : public QIdentityProxyModel
{
    Q_OBJECT
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    // Puts a proxy between the dialog and its file list; the dialog owns it.
    static void installOn(QFileDialog &dialog);

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
};
