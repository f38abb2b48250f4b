// The floor of a Qt Widgets program's start on this machine: an application object and one
// small frameless window with a line of Chinese text (so the fonts are looked up, as the
// login window's are), shown at once.
#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QWidget window(nullptr, Qt::FramelessWindowHint);
    window.resize(420, 380);
    QVBoxLayout layout(&window);
    QLabel label(QStringLiteral("登录 — 企业云盘"));
    layout.addWidget(&label);
    window.show();
    return application.exec();
}
