#pragma once

#include <QApplication>

// The client's application object: turns the presses of the two global hot keys into the
// signals the root window handles.
class VekApplication : public QApplication
{
    Q_OBJECT
public:
    VekApplication(int &argc, char **argv);

public slots:
    // A registered global hot key was pressed. The stored codes are read again from
    // "config.ini", so a key changed in the preferences applies at once; the screen-capture
    // key is tested first, so when both are the same only the screen capture fires.
    void hotKeyPressed(unsigned modifiers, unsigned keyCode);

signals:
    void captureMsgSignal();
    void captureScreenSignal();
};
