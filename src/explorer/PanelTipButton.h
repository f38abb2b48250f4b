#pragma once

#include <QLabel>
#include <QToolButton>

#include <memory>

// A tool button of the side panel's bottom row that shows its own tip label 8 px above
// itself while the mouse is over it.
class PanelTipButton : public QToolButton
{
    Q_OBJECT
public:
    explicit PanelTipButton(QWidget *parent = nullptr);
    ~PanelTipButton() override;

    // The label's width becomes the text's in the button's font plus 10 px.
    void setTipText(const QString &text);
    void setTipStyleSheet(const QString &tipStyle, const QString &buttonStyle);

protected:
    bool event(QEvent *event) override;

private:
    std::unique_ptr<QLabel> _tipLabel;
};
