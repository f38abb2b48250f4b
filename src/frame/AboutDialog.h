#pragma once

#include "BaseDialog.h"

#include <memory>

class AboutWidget;

// The about box: logo, the client's version and the legal notice, in a fixed 300 x 210 frame.
class AboutDialog : public BaseDialog
{
    Q_OBJECT
public:
    explicit AboutDialog(QWidget *parent = nullptr);
    ~AboutDialog() override;

    // The first three dot-separated fields of a product version: a.b.c.d shows as a.b.c.
    static QString shownVersion(const QString &productVersion);

    // The holder named after the year of the notice.
    static QString holderName();

    std::unique_ptr<AboutWidget> ui;
};
