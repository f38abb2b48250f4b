// The labels of the forms that show text from the server or from other users (versions,
// names, tips that quote them): such text is shown as it is, never run as markup. Markup in
// a label's text would make Qt load what an <img> names, on the GUI thread.
#include "ChangeSyncFolderWidget.h"
#include "CreateFolderWidget.h"
#include "ElidedLabel.h"
#include "LoginWidget.h"
#include "RichTextHelpers.h"
#include "TitleBarForm.h"

#include <QLabel>
#include <QtTest>

#include <memory>

namespace {

// A form built into a widget of its own, as its dialog builds it.
template <typename Form>
std::unique_ptr<QWidget> built()
{
    auto holder = std::make_unique<QWidget>();
    Form form;
    form.setupUi(holder.get());
    return holder;
}

std::unique_ptr<QWidget> buildForm(const QString &name)
{
    if (name == QLatin1String("LoginWidget"))
        return built<LoginWidget>();
    if (name == QLatin1String("ChangeSyncFolderWidget"))
        return built<ChangeSyncFolderWidget>();
    if (name == QLatin1String("TitleBarForm"))
        return built<TitleBarForm>();
    if (name == QLatin1String("CreateFolderWidget"))
        return built<CreateFolderWidget>();
    if (name == QLatin1String("ElidedLabel")) {
        auto holder = std::make_unique<QWidget>();
        (new ElidedLabel(holder.get()))->setObjectName(name);
        return holder;
    }
    return nullptr;
}

} // namespace

class TestFormLabels : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void serverTextIsNeverMarkup_data();
    void serverTextIsNeverMarkup();

private:
    QTemporaryDir _dir;
    QString _picture;
};

void TestFormLabels::initTestCase()
{
    // A harmless picture much taller than a line of text: a label that renders the <img>
    // grows to its height.
    QImage image(120, 90, QImage::Format_RGB32);
    image.fill(Qt::red);
    _picture = _dir.filePath(QStringLiteral("picture.png"));
    QVERIFY(image.save(_picture));
}

void TestFormLabels::serverTextIsNeverMarkup_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("label");
    QTest::newRow("new version") << "LoginWidget" << "_versionLabel";
    QTest::newRow("window title") << "TitleBarForm" << "titleLabel";
    QTest::newRow("sync folder chooser tip") << "ChangeSyncFolderWidget" << "_tip_label";
    QTest::newRow("name dialog tip") << "CreateFolderWidget" << "_information";
    QTest::newRow("elided name") << "ElidedLabel" << "ElidedLabel";
}

void TestFormLabels::serverTextIsNeverMarkup()
{
    QFETCH(QString, form);
    QFETCH(QString, label);
    const std::unique_ptr<QWidget> holder = buildForm(form);
    QVERIFY(holder);
    auto *shown = holder->findChild<QLabel *>(label);
    QVERIFY(shown);
    const QString text = QStringLiteral("书匣 2.0 <img src=\"%1\"> <b>bold</b>").arg(_picture);
    shown->setText(text);
    const QSize sizeOfText = shown->sizeHint();

    // The same label showing the escaped text (the characters as they are) has the same size.
    shown->setTextFormat(Qt::RichText);
    shown->setText(gAppEscapedRichText(text));
    QCOMPARE(sizeOfText, shown->sizeHint());
}

QTEST_MAIN(TestFormLabels)
#include "tst_formlabels.moc"
