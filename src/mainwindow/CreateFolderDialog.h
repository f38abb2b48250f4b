#pragma once

#include "BaseDialog.h"

#include <memory>

class CreateFolderWidget;

// Asks for one name (new folder, new file, renaming a conflicting local file) and refuses
// an unusable one with a red tip instead of closing. The caller may add a tip of its own
// and run the dialog again.
class CreateFolderDialog : public BaseDialog
{
    Q_OBJECT
public:
    explicit CreateFolderDialog(QWidget *parent = nullptr);
    CreateFolderDialog(const QString &title, QWidget *parent = nullptr);
    ~CreateFolderDialog() override;

    void setName(const QString &name);
    void showTip(const QString &text);
    void setPlaceholderText(const QString &text);
    // The trimmed text of the last acceptEx().
    QString name() const { return _name; }

    static constexpr int kMaxNameLength = 200;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

protected slots:
    void acceptEx();

private:
    void build(const QString &title);

    std::unique_ptr<CreateFolderWidget> ui;
    QString _name;
};
