#pragma once

class QLabel;
class QWidget;

// The about box's form: logo, version and legal notice.
class AboutWidget
{
public:
    void setupUi(QWidget *form);

    QLabel *label_8;
    QLabel *versionInfoLabel;
    QLabel *_versionInfo;
    QLabel *label_3;
    QLabel *label_4;
    QLabel *_year_label;
    QLabel *label_6;
};
