#pragma once

#include "BaseDialog.h"

#include <QVariantMap>

#include <memory>

class FilePropertyModel;
class FilePropertyWidget;

// The properties of one item of a disk's recycle bin: who made it and when, its size, who
// changed it last and when, with buttons to restore it or delete it for good. It stays open
// after a failure; the owner connects model()->recycleOperation to close it after a success.
class FilePropertyDialog : public BaseDialog
{
    Q_OBJECT
public:
    // item: a bin record ("id", "name", "ext_type", "type", "size", "owner_name",
    // "last_editor", "created_timestamp", "update_timestamp"), read and never changed.
    FilePropertyDialog(const QString &diskId, const QVariantMap &item, QWidget *parent = nullptr);
    ~FilePropertyDialog() override;

    FilePropertyModel *model() const { return _model.get(); }

    // "yyyy-MM-dd hh:mm:ss" as "yyyy年MM月dd日，hh:mm:ss"; empty for any other text.
    static QString shownTime(const QString &serverTime);

public slots:
    void restoreFile();
    void deleteFile();

private:
    void showItem(const QVariantMap &item);

    std::unique_ptr<FilePropertyWidget> ui;
    std::unique_ptr<FilePropertyModel> _model;
};
