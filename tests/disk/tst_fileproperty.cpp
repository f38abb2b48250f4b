/*
 * Drives FilePropertyDialog through its widgets, found by object name, and compares the texts, row
 * visibility and sizes it ends up with. Display tests feed it made-up records and need no server
 * reply. Operation tests put a real file through the server into the bin, open the dialog on that
 * entry and click its buttons. A helper answers the modal boxes and writes their texts into a list
 * of events that also receives the model's signal, so one comparison checks both content and
 * order. What happened on the server is then read back from it or from its request counts, not
 * from the dialog.
 */
#include "CircleResourceRest.h"
#include "DialogAutoAnswer.h"
#include "FilePropertyDialog.h"
#include "FilePropertyModel.h"
#include "FrameLook.h"
#include "RecycleBinTestKit.h"
#include "TitleBar.h"
#include "TitleBarForm.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

#include <time.h>

// The properties dialog of a recycle-bin item: what it shows for each kind of item, that the
// form fits its texts at the sizes it is shown at, and restore and delete against the
// stand-in server's own-disk bin of the demo user.
class TestFileProperty : public QObject, protected RecycleBinTestKit
{
    Q_OBJECT
private slots:
    // Qt Test runs initTestCase and cleanupTestCase once for the whole class, and init and cleanup
    // around each data row, so a row begins with fresh request counts while the server keeps
    // running.
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    // Up to frameAndCancel the dialogs are built from made-up records and no restore or delete is
    // pressed, so the ids in those records need not exist on the server.
    void titleAndVisibleRows_data();
    void titleAndVisibleRows();
    void valuesOfTheRows_data();
    void valuesOfTheRows();
    void timeTexts_data();
    void timeTexts();
    void nothingClippedAtTheShownSizes_data();
    void nothingClippedAtTheShownSizes();
    void frameAndCancel();

    // From here on the tests press restore or delete, so each first makes its own bin entry with
    // binRecordOfDeletedFile.
    void declinedDeleteSendsNothing();
    void successShowsItsBoxBeforeAnnouncing_data();
    void successShowsItsBoxBeforeAnnouncing();
    void failureKeepsTheDialogAndItsValues_data();
    void failureKeepsTheDialogAndItsValues();

private:
    // The own disk's bin (its id is the own disk's root folder id).
    QString ownBinId();
    // Makes a file in the own disk's root, deletes it with the client's own call and returns
    // its record in the bin.
    QVariantMap binRecordOfDeletedFile(const QString &fileName);
    // Asks the server rather than the dialog, so a restore or delete that was merely reported does
    // not count as done.
    bool ownBinHolds(const QString &entryId);
    QStringList ownRootNames();
    bool addFault(const QVariantMap &fault);
};

namespace {

// Two different names, so a dialog that mixed up the creator and the last editor would fail the
// comparisons.
const QString kCreator = QStringLiteral("张三");
const QString kEditor = QStringLiteral("李四");

// The rows of the form, each by its caption's and its value's object name.
const QList<QPair<QString, QString>> kRows = {
    {QStringLiteral("label"), QStringLiteral("_creater_label")},
    {QStringLiteral("label_3"), QStringLiteral("_createTime_label")},
    {QStringLiteral("_fileSizeTip"), QStringLiteral("_fileSize_label")},
    {QStringLiteral("_lastModifier_tip"), QStringLiteral("_lastModifier_label")},
    {QStringLiteral("_lastModifyTime_tip"), QStringLiteral("_lastModifyTime_label")}};

// Builds an item under the keys the dialog reads. Tests take this complete record and then remove
// or replace one key, so that a row of test data differs from the normal case in one respect. The
// default size of 2048 is the one shown as "2K".
QVariantMap record(const QString &name, const QString &extension, const QString &type, qint64 size = 2048)
{
    return {{QStringLiteral("id"), QStringLiteral("77")},
            {QStringLiteral("name"), name},
            {QStringLiteral("ext_type"), extension},
            {QStringLiteral("type"), type},
            {QStringLiteral("size"), size},
            {QStringLiteral("owner_name"), kCreator},
            {QStringLiteral("last_editor"), kEditor},
            {QStringLiteral("created_timestamp"), QStringLiteral("2015-03-04 05:06:07")},
            {QStringLiteral("update_timestamp"), QStringLiteral("2016-11-12 13:14:15")}};
}

QWidget *formOf(QWidget *dialog)
{
    return dialog->findChild<QWidget *>(QStringLiteral("FilePropertyWidget"));
}

// Searches inside the form, not the whole dialog: a name as general as "label" could also belong
// to a child outside it.
QLabel *labelOf(QWidget *dialog, const QString &name)
{
    return formOf(dialog)->findChild<QLabel *>(name);
}

QLabel *titleLabelOf(QWidget *dialog)
{
    return dialog->findChild<QLabel *>(QStringLiteral("titleLabel"));
}

QString titleOf(QWidget *dialog)
{
    return titleLabelOf(dialog)->text();
}

// The captions whose rows the dialog shows; a row shows its caption and value together.
QStringList visibleRows(QWidget *dialog)
{
    // isHidden() is used rather than isVisible() because it tells whether the row itself was
    // hidden. isVisible() is false for every child of a dialog that was not shown yet, and
    // titleAndVisibleRows never shows its dialog.
    QStringList shown;
    for (const auto &row : kRows) {
        const bool caption = !labelOf(dialog, row.first)->isHidden();
        const bool value = !labelOf(dialog, row.second)->isHidden();
        // A row with only its caption or only its value showing gives a list that matches no
        // expected one, so the caller's comparison fails and prints which row is split.
        if (caption != value)
            return {QStringLiteral("half of ") + row.first};
        if (caption)
            shown << row.first;
    }
    return shown;
}

// Everything the dialog shows: title, and each row's visibility, caption and value.
QStringList shownState(QWidget *dialog)
{
    // The title is at index 0 and the rows follow in the order of kRows, so index 1 is the
    // creator's row, for example "shown 创建人：|" followed by the name.
    // failureKeepsTheDialogAndItsValues relies on that position.
    QStringList state{titleOf(dialog)};
    for (const auto &row : kRows) {
        // The three texts go into one arg() call, which replaces the markers in a single pass.
        // With chained calls, a "%2" inside a caption or value would itself be replaced.
        state << QStringLiteral("%1 %2|%3")
                     .arg(labelOf(dialog, row.first)->isHidden() ? QStringLiteral("hidden") : QStringLiteral("shown"),
                          labelOf(dialog, row.first)->text(), labelOf(dialog, row.second)->text());
    }
    return state;
}

void click(QWidget *dialog, const QString &buttonName)
{
    auto *button = dialog->findChild<QPushButton *>(buttonName);
    // On failure this returns from click() only. The test is marked as failed, but its function
    // carries on after the call.
    QVERIFY2(button, qPrintable(buttonName));
    QTest::mouseClick(button, Qt::LeftButton);
}

// Answers every modal box in turn with the given results (then with 1) and records each
// box's text, in the one list the test also records the model's announcements in.
class BoxAnswers
{
public:
    // Must exist before the click that opens a box, since a modal box would otherwise wait for a
    // user. The lambda captures this and the events pointer, so the object must stay where it was
    // built and the list must outlive it. With answers {0} the first box is declined and later
    // ones are accepted.
    BoxAnswers(QStringList *events, const QList<int> &answers = {})
        : _answers(answers)
        , _scope([this, events](QDialog *box) {
            QString text;
            // A box can hold several labels. The message is recognised by its text being
            // selectable with the mouse, and if more than one label qualifies the last one found
            // is recorded.
            for (QLabel *label : box->findChildren<QLabel *>()) {
                if (label->textInteractionFlags() & Qt::TextSelectableByMouse)
                    text = label->text();
            }
            *events << QStringLiteral("box ") + text;
            return _answers.isEmpty() ? 1 : _answers.takeFirst();
        })
    {
    }

private:
    QList<int> _answers; // the answerer is copied for each box: its state lives here
    // Declared after the answers because members are built in order and destroyed in reverse: the
    // list is there before the first box can be answered and until the scope has ended.
    DialogAutoAnswer::Scope _scope;
};

} // namespace

void TestFileProperty::initTestCase()
{
    // A zone whose clocks skip an hour in spring, so server times of that hour are tried.
    qputenv("TZ", "Europe/Berlin");
    // tzset() makes the C library take over the new TZ value. This comes before any test builds a
    // date, so the tests do not depend on the zone of the machine they run on.
    tzset();
    gAppInstallFonts();
    // Lets a QSignalSpy store an argument of this type, since it keeps signal arguments as
    // QVariants.
    qRegisterMetaType<CircleResourceRest::Action>();
    QString error;
    QVERIFY2(_server.start(&error), qPrintable(error));
}

void TestFileProperty::init()
{
    beginTest();
    // Done after beginTest(), so that requests made while setting up do not add to the exact
    // counts the operation tests compare.
    _server.resetRequestCounts();
}

void TestFileProperty::cleanup()
{
    endTest();
}

void TestFileProperty::cleanupTestCase()
{
    _server.stop();
}

QString TestFileProperty::ownBinId()
{
    // The bin list covers several disks, and the own one is picked by its type. The result is
    // empty if there is none. Every call sends a new request, so tests that need the id repeatedly
    // keep it in a variable.
    const QVariantList disks = signedGet(QStringLiteral("/pda/%1/recycle/workspace").arg(uid()))
                                   .value(QStringLiteral("disks"))
                                   .toList();
    for (const QVariant &disk : disks) {
        if (disk.toMap().value(QStringLiteral("type")).toString() == QLatin1String("my_disk"))
            return disk.toMap().value(QStringLiteral("id")).toString();
    }
    return QString();
}

bool TestFileProperty::ownBinHolds(const QString &entryId)
{
    for (const QVariant &entry : binItems(ownBinId())) {
        if (entry.toMap().value(QStringLiteral("id")).toString() == entryId)
            return true;
    }
    return false;
}

QStringList TestFileProperty::ownRootNames()
{
    const QVariantMap disk = signedGet(QStringLiteral("/pda/%1/my_disk/-1?get_sync_type=2").arg(uid()))
                                 .value(QStringLiteral("my_disk"))
                                 .toMap();
    QStringList names;
    for (const QVariant &value : disk.value(QStringLiteral("files")).toList()) {
        const QVariantMap file = value.toMap();
        // The listing gives the name percent-encoded and the extension separately. Decoded and
        // joined with a dot they make a full name such as "还原测试.txt", the form in which the tests
        // compare it.
        names << QUrl::fromPercentEncoding(file.value(QStringLiteral("name")).toByteArray()) + QLatin1Char('.')
                     + file.value(QStringLiteral("ext_type")).toString();
    }
    return names;
}

QVariantMap TestFileProperty::binRecordOfDeletedFile(const QString &fileName)
{
    // The bin's id serves as the folder id here because it is also the id of the own disk's root,
    // so the file is created in the root and not in the bin.
    const QVariantMap made = _server.admin(QStringLiteral("file"),
                                           {{QStringLiteral("folder_id"), ownBinId()},
                                            {QStringLiteral("name"), fileName},
                                            {QStringLiteral("content"), QStringLiteral("属性")},
                                            {QStringLiteral("create_time"), QStringLiteral("2015-03-04 05:06:07")}});
    const QString fileId = made.value(QStringLiteral("file_id")).toString();
    if (fileId.isEmpty())
        return {};
    CircleResourceRest rest;
    // The spy is connected before the delete is started, so the finish cannot be missed. The wait
    // lasts up to 20 seconds. Its arguments are not examined: whether the delete worked shows in
    // the search of the bin below.
    QSignalSpy finished(&rest, &CircleResourceRest::didFinished);
    rest.deleteFile(fileId, QString(), true);
    if (!finished.wait(20000))
        return {};
    // Bin entries are matched by name without extension: "还原测试.txt" gives "还原测试", and "a.b.txt"
    // would give "a.b". A name without a dot would give an empty text, so fileName needs an
    // extension. The first match is returned, so the tests use different file names. On any
    // failure the map is empty, which callers check first.
    const QString name = fileName.section(QLatin1Char('.'), 0, -2);
    for (const QVariant &entry : binItems(ownBinId())) {
        if (entry.toMap().value(QStringLiteral("name")).toString() == name)
            return entry.toMap();
    }
    return {};
}

bool TestFileProperty::addFault(const QVariantMap &fault)
{
    // The 200 compared here is the answer to setting up the fault. It has nothing to do with a
    // "result" inside the fault, which is what the dialog's later request will receive.
    return _server.admin(QStringLiteral("fault"), fault).value(QStringLiteral("result")).toInt() == 200;
}

void TestFileProperty::titleAndVisibleRows_data()
{
    QTest::addColumn<QVariantMap>("item");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("rows");

    // The expected rows are beginnings of this list: a folder shows the first two, a file without
    // extension the first three, and a file with one all five. The order must be that of kRows,
    // because visibleRows() reports in that order.
    const QStringList all{QStringLiteral("label"), QStringLiteral("label_3"), QStringLiteral("_fileSizeTip"),
                          QStringLiteral("_lastModifier_tip"), QStringLiteral("_lastModifyTime_tip")};
    const QStringList made = all.mid(0, 2);
    const QStringList madeAndSize = all.mid(0, 3);
    QTest::newRow("bin folder") << record(QStringLiteral("项目资料"), QString(), QStringLiteral("folder"))
                                << QStringLiteral("项目资料 属性") << made;
    QTest::newRow("type Folder") << record(QStringLiteral("项目资料"), QString(), QStringLiteral("Folder"))
                                 << QStringLiteral("项目资料 属性") << made;
    QTest::newRow("type fOLDER") << record(QStringLiteral("项目资料"), QString(), QStringLiteral("fOLDER"))
                                 << QStringLiteral("项目资料 属性") << made;
    QTest::newRow("file with extension")
        << record(QStringLiteral("年度报告"), QStringLiteral("docx"), QStringLiteral("file"))
        << QStringLiteral("年度报告.docx 属性") << all;
    QTest::newRow("file without extension") << record(QStringLiteral("README"), QString(), QStringLiteral("file"))
                                            << QStringLiteral("README 属性") << madeAndSize;
    QTest::newRow("name with markup") << record(QStringLiteral("<b>a</b> & b"), QStringLiteral("txt"),
                                                QStringLiteral("file"))
                                      << QStringLiteral("<b>a</b> & b.txt 属性") << all;
}

void TestFileProperty::titleAndVisibleRows()
{
    QFETCH(QVariantMap, item);
    QFETCH(QString, title);
    QFETCH(QStringList, rows);
    // The first argument is the bin's id, as the operation tests pass it. Nothing is sent here, so
    // any value will do.
    FilePropertyDialog dialog(QStringLiteral("5"), item);
    QCOMPARE(titleOf(&dialog), title);
    QCOMPARE(dialog.windowTitle(), title);
    QCOMPARE(visibleRows(&dialog), rows);
    // Hidden or not, the last editor is filled in.
    QCOMPARE(labelOf(&dialog, QStringLiteral("_lastModifier_label"))->text(), kEditor);
}

void TestFileProperty::valuesOfTheRows_data()
{
    QTest::addColumn<QVariantMap>("item");
    QTest::addColumn<QString>("creator");
    QTest::addColumn<QString>("size");

    QVariantMap noSize = record(QStringLiteral("a"), QStringLiteral("txt"), QStringLiteral("file"));
    noSize.remove(QStringLiteral("size"));
    QVariantMap markup = record(QStringLiteral("a"), QStringLiteral("txt"), QStringLiteral("file"));
    markup.insert(QStringLiteral("owner_name"), QStringLiteral("<b>王五</b>&amp;<i>赵六</i>"));
    QVariantMap noOwner = record(QStringLiteral("a"), QStringLiteral("txt"), QStringLiteral("file"));
    noOwner.remove(QStringLiteral("owner_name"));

    QTest::newRow("kilobytes") << record(QStringLiteral("a"), QStringLiteral("txt"), QStringLiteral("file"), 2048)
                               << kCreator << QStringLiteral("2K");
    // 1572864 is 1.5 times 1048576, so one decimal is kept for megabytes, whereas the gigabyte row
    // below drops its fraction.
    QTest::newRow("megabytes") << record(QStringLiteral("a"), QStringLiteral("txt"), QStringLiteral("file"), 1572864)
                               << kCreator << QStringLiteral("1.5M");
    // Whole gigabytes: 2.9 G shows as 2G.
    QTest::newRow("gigabytes") << record(QStringLiteral("a"), QStringLiteral("txt"), QStringLiteral("file"),
                                         Q_INT64_C(3113851290))
                               << kCreator << QStringLiteral("2G");
    // Without the key the row still shows a value, "0B", while a missing owner leaves its value
    // empty.
    QTest::newRow("no size") << noSize << kCreator << QStringLiteral("0B");
    QTest::newRow("no owner") << noOwner << QString() << QStringLiteral("2K");
    QTest::newRow("owner with markup") << markup << QStringLiteral("<b>王五</b>&amp;<i>赵六</i>") << QStringLiteral("2K");
}

void TestFileProperty::valuesOfTheRows()
{
    QFETCH(QVariantMap, item);
    QFETCH(QString, creator);
    QFETCH(QString, size);
    FilePropertyDialog dialog(QStringLiteral("5"), item);
    QLabel *creatorLabel = labelOf(&dialog, QStringLiteral("_creater_label"));
    QCOMPARE(creatorLabel->text(), creator);
    QCOMPARE(labelOf(&dialog, QStringLiteral("_fileSize_label"))->text(), size);
    QCOMPARE(labelOf(&dialog, QStringLiteral("_lastModifier_label"))->text(), kEditor);
    // Shown literally: as markup the text would take far less room than its characters.
    const QFontMetrics metrics(creatorLabel->font());
    // Comparing text() above cannot reveal this, since a label returns its source text whether or
    // not it is drawn as markup. The width can: the owner with markup has 23 characters, but would
    // be drawn as the five of "王五&赵六". For the empty creator the needed width is 0 and the check
    // passes.
    QVERIFY2(creatorLabel->sizeHint().width() >= metrics.horizontalAdvance(creator),
             qPrintable(QStringLiteral("%1 < %2").arg(creatorLabel->sizeHint().width())
                            .arg(metrics.horizontalAdvance(creator))));
}

void TestFileProperty::timeTexts_data()
{
    QTest::addColumn<QString>("serverTime");
    QTest::addColumn<QString>("shown");
    QTest::newRow("the form") << QStringLiteral("2015-03-04 05:06:07") << QStringLiteral("2015年03月04日，05:06:07");
    QTest::newRow("midnight") << QStringLiteral("2016-12-31 00:00:00") << QStringLiteral("2016年12月31日，00:00:00");
    // In this zone the clock went from 02:00 to 03:00 on that day, so 02:30 did not exist as local
    // time. The text must come through unchanged, which a conversion by way of local time would
    // not ensure.
    QTest::newRow("hour the local clock skips") << QStringLiteral("2015-03-29 02:30:00")
                                                << QStringLiteral("2015年03月29日，02:30:00");
    // The opposite case: 02:30 occurred twice that day, and the server's text must still be shown
    // as it stands.
    QTest::newRow("hour the local clock repeats") << QStringLiteral("2015-10-25 02:30:00")
                                                  << QStringLiteral("2015年10月25日，02:30:00");
    // From here on the input does not match the one accepted form or names no real day. The
    // expected result is an empty value, neither the raw text nor a corrected date.
    QTest::newRow("slashes") << QStringLiteral("2015/03/04 05:06:07") << QString();
    QTest::newRow("no seconds") << QStringLiteral("2015-03-04 05:06") << QString();
    QTest::newRow("T between") << QStringLiteral("2015-03-04T05:06:07") << QString();
    QTest::newRow("no such day") << QStringLiteral("2015-02-30 05:06:07") << QString();
    QTest::newRow("empty") << QString() << QString();
}

void TestFileProperty::timeTexts()
{
    QFETCH(QString, serverTime);
    QFETCH(QString, shown);
    QVariantMap item = record(QStringLiteral("a"), QStringLiteral("txt"), QStringLiteral("file"));
    // Both times get the same text, so one data row checks the creation and the modification label
    // against one expected value.
    item.insert(QStringLiteral("created_timestamp"), serverTime);
    item.insert(QStringLiteral("update_timestamp"), serverTime);
    FilePropertyDialog dialog(QStringLiteral("5"), item);
    QCOMPARE(labelOf(&dialog, QStringLiteral("_createTime_label"))->text(), shown);
    QCOMPARE(labelOf(&dialog, QStringLiteral("_lastModifyTime_label"))->text(), shown);
}

void TestFileProperty::nothingClippedAtTheShownSizes_data()
{
    QTest::addColumn<QSize>("formSize"); // empty: the size the dialog gives itself
    QTest::newRow("as built") << QSize();
    QTest::newRow("form 626x360") << QSize(626, 360);
}

void TestFileProperty::nothingClippedAtTheShownSizes()
{
    QFETCH(QSize, formSize);
    // The longest texts each row can hold: a size just under a gigabyte, a late time.
    QVariantMap item = record(QStringLiteral("2015年度财务报告（终稿）"), QStringLiteral("docx"),
                              QStringLiteral("file"), Q_INT64_C(1073731824));
    // This size is 10000 bytes short of 1073741824, about 1023.99 times 1048576, so it is still
    // shown in megabytes and gives the seven characters "1023.99M" takes before its unit.
    item.insert(QStringLiteral("owner_name"), QStringLiteral("欧阳明月"));
    item.insert(QStringLiteral("last_editor"), QStringLiteral("司马相如"));
    item.insert(QStringLiteral("created_timestamp"), QStringLiteral("2015-12-28 23:59:59"));
    item.insert(QStringLiteral("update_timestamp"), QStringLiteral("2016-12-28 23:59:59"));
    FilePropertyDialog dialog(QStringLiteral("5"), item);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QWidget *form = formOf(&dialog);
    // A default QSize is -1 by -1 and so not valid, which leaves the dialog at the size it chose
    // itself.
    if (formSize.isValid()) {
        // Only the dialog can be resized, as the form follows its layout. The difference of the
        // two sizes is what surrounds the form: with a dialog of 620x400 around a form of 600x360,
        // asking for 626x360 makes the dialog 646x400. The form may take its size later, so the
        // next check waits for it.
        dialog.resize(dialog.size() - form->size() + formSize);
        QTRY_COMPARE(form->size(), formSize);
    }
    QVERIFY2(form->width() >= 600 && form->height() >= 360,
             qPrintable(QStringLiteral("form %1x%2").arg(form->width()).arg(form->height())));
    QVERIFY(dialog.width() >= 600 && dialog.height() >= 380);
    QCOMPARE(labelOf(&dialog, QStringLiteral("_fileSize_label"))->text(), QStringLiteral("1023.99M"));
    // The record has an extension, so no row may be hidden. Otherwise the checks below would cover
    // fewer texts than the form can hold.
    QCOMPARE(visibleRows(&dialog).size(), kRows.size());

    // Every caption, value and button holds its whole text, inside the form and apart from
    // the others.
    QList<QWidget *> parts;
    for (QLabel *label : form->findChildren<QLabel *>()) {
        QVERIFY(label->isVisible());
        const QFontMetrics metrics(label->font());
        // contentsRect() leaves out the label's frame and margins, so this compares the text with
        // the room really left for drawing it.
        QVERIFY2(label->contentsRect().width() >= metrics.horizontalAdvance(label->text())
                     && label->contentsRect().height() >= metrics.height(),
                 qPrintable(QStringLiteral("%1: %2 in %3x%4")
                                .arg(label->objectName(), label->text())
                                .arg(label->contentsRect().width())
                                .arg(label->contentsRect().height())));
        parts << label;
    }
    for (QPushButton *button : form->findChildren<QPushButton *>()) {
        QCOMPARE(button->size(), QSize(110, 28));
        // The text must be narrower than 106 of the button's 110 pixels, which keeps some space
        // for its border.
        QVERIFY(QFontMetrics(button->font()).horizontalAdvance(button->text()) < button->width() - 4);
        parts << button;
    }
    for (QFrame *line : {form->findChild<QFrame *>(QStringLiteral("line_9")),
                         form->findChild<QFrame *>(QStringLiteral("line_8"))}) {
        QCOMPARE(line->height(), 1);
        QCOMPARE(line->width(), form->width());
        parts << line;
    }
    for (int i = 0; i < parts.size(); ++i) {
        // Widgets may sit in different parents, so their positions are converted to the form's
        // coordinates before they are compared.
        const QRect area(parts.at(i)->mapTo(form, QPoint(0, 0)), parts.at(i)->size());
        QVERIFY2(form->rect().contains(area), qPrintable(parts.at(i)->objectName()));
        // Starting at i + 1 compares each pair once and no widget with itself. Rectangles that
        // merely touch do not intersect, so neighbours may be directly adjacent.
        for (int j = i + 1; j < parts.size(); ++j) {
            const QRect other(parts.at(j)->mapTo(form, QPoint(0, 0)), parts.at(j)->size());
            QVERIFY2(!area.intersects(other),
                     qPrintable(parts.at(i)->objectName() + QLatin1Char(' ') + parts.at(j)->objectName()));
        }
    }
    // The title too.
    QLabel *title = titleLabelOf(&dialog);
    QVERIFY(title->width() >= QFontMetrics(title->font()).horizontalAdvance(title->text()));
}

void TestFileProperty::frameAndCancel()
{
    FilePropertyDialog dialog(QStringLiteral("5"), record(QStringLiteral("a"), QStringLiteral("txt"),
                                                          QStringLiteral("file")));
    QSignalSpy rejected(&dialog, &QDialog::rejected);
    dialog.show();
    // isVisible() is true only once the dialog is shown, so the button checks below have to come
    // after this.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *bar = dialog.findChild<TitleBar *>();
    QVERIFY(bar);
    QVERIFY(!bar->ui->minimizeButton->isVisible());
    QVERIFY(bar->ui->closeButton->isVisible());
    click(&dialog, QStringLiteral("_cancel_btn"));
    QCOMPARE(rejected.size(), 1);
    QVERIFY(!dialog.isVisible());
}

void TestFileProperty::declinedDeleteSendsNothing()
{
    const QVariantMap item = binRecordOfDeletedFile(QStringLiteral("删除测试.txt"));
    QVERIFY(!item.isEmpty());
    // Requests are counted by route pattern, with the placeholders written out, so the count
    // covers a delete of any item. Faults, in contrast, are set for a path with the real ids.
    const QString route = QStringLiteral("DELETE /pda/{uid}/recycle/delete/{disk}/{ids}");
    FilePropertyDialog dialog(ownBinId(), item);
    dialog.show();
    QStringList events;
    connect(dialog.model(), &FilePropertyModel::recycleOperation, &dialog,
            [&events](const QString &text) { events << QStringLiteral("signal ") + text; });
    // One answer of 0 declines the first question. The list is then used up and every later box
    // gets 1.
    BoxAnswers answers(&events, {0});

    click(&dialog, QStringLiteral("_deleteFile_btn"));
    // Compared without waiting, because the question is asked and answered inside the click.
    QCOMPARE(events, QStringList{QStringLiteral("box 确定要删除选中的文件？")});
    // Asked again and accepted, the delete goes out once: the declined one sent nothing.
    click(&dialog, QStringLiteral("_deleteFile_btn"));
    QTRY_COMPARE_WITH_TIMEOUT(events.size(), 4, 20000);
    // Two questions, the declined and the accepted one, then the result's box and only after it
    // the signal.
    QCOMPARE(events, (QStringList{QStringLiteral("box 确定要删除选中的文件？"), QStringLiteral("box 确定要删除选中的文件？"),
                                  QStringLiteral("box 删除成功"), QStringLiteral("signal 删除成功")}));
    QCOMPARE(_server.requestCount(route), 1);
    QVERIFY(!ownBinHolds(item.value(QStringLiteral("id")).toString()));
}

void TestFileProperty::successShowsItsBoxBeforeAnnouncing_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<bool>("replyWithPath");
    QTest::addColumn<QString>("text");
    QTest::newRow("the server's path") << QStringLiteral("还原测试.txt") << true
                                       << QStringLiteral("还原成功，路径为：/还原测试.txt");
    QTest::newRow("reply without a path") << QStringLiteral("无路径测试.txt") << false
                                          << QStringLiteral("还原成功，路径为：");
}

void TestFileProperty::successShowsItsBoxBeforeAnnouncing()
{
    QFETCH(QString, fileName);
    QFETCH(bool, replyWithPath);
    QFETCH(QString, text);
    const QVariantMap item = binRecordOfDeletedFile(fileName);
    QVERIFY(!item.isEmpty());
    // Shows that the file really left the root, so finding it there at the end proves the restore.
    QVERIFY(!ownRootNames().contains(fileName));
    const QString binId = ownBinId();
    if (!replyWithPath) {
        // The fault answers this one item's PUT with result 200 but no path. The dialog must treat
        // that as a success and show its text with nothing after the colon.
        QVERIFY(addFault({{QStringLiteral("path"), QStringLiteral("/pda/%1/recycle/%2/%3")
                                                       .arg(uid(), binId, item.value(QStringLiteral("id")).toString())},
                          {QStringLiteral("method"), QStringLiteral("PUT")},
                          {QStringLiteral("result"), 200}}));
    }
    FilePropertyDialog dialog(binId, item);
    dialog.show();
    QStringList events;
    connect(dialog.model(), &FilePropertyModel::recycleOperation, &dialog,
            [&events](const QString &shown) { events << QStringLiteral("signal ") + shown; });
    BoxAnswers answers(&events);

    click(&dialog, QStringLiteral("_restoreFile_btn"));
    QTRY_COMPARE_WITH_TIMEOUT(events.size(), 2, 20000);
    QCOMPARE(events, (QStringList{QStringLiteral("box ") + text, QStringLiteral("signal ") + text}));
    // A request answered by a fault is counted as well, so one press must give exactly one PUT in
    // both data rows.
    QCOMPARE(_server.requestCount(QStringLiteral("PUT /pda/{uid}/recycle/{disk}/{id}")), 1);
    if (replyWithPath)
        QVERIFY(ownRootNames().contains(fileName));
    else // The fault answered in the server's place: the item stays where it was.
        QVERIFY(ownBinHolds(item.value(QStringLiteral("id")).toString()));
}

void TestFileProperty::failureKeepsTheDialogAndItsValues_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("path"); // %1 user, %2 bin, %3 item
    QTest::addColumn<QStringList>("boxes");
    QTest::newRow("restore") << QStringLiteral("_restoreFile_btn") << QStringLiteral("PUT")
                             << QStringLiteral("/pda/%1/recycle/%2/%3")
                             << QStringList{QStringLiteral("box 还原失败: 没有该操作的权限")};
    // Delete produces two boxes, the question and then the failure, while restore asks nothing and
    // produces one. The event counts below are therefore taken from the size of this list.
    QTest::newRow("delete") << QStringLiteral("_deleteFile_btn") << QStringLiteral("DELETE")
                            << QStringLiteral("/pda/%1/recycle/delete/%2/%3")
                            << QStringList{QStringLiteral("box 确定要删除选中的文件？"),
                                           QStringLiteral("box 删除失败: 没有该操作的权限")};
}

void TestFileProperty::failureKeepsTheDialogAndItsValues()
{
    QFETCH(QString, button);
    QFETCH(QString, method);
    QFETCH(QString, path);
    QFETCH(QStringList, boxes);
    // The row's tag becomes part of the name, giving "失败测试restore.txt" and "失败测试delete.txt", so
    // the search by name cannot pick up the other row's entry.
    const QVariantMap item = binRecordOfDeletedFile(QStringLiteral("失败测试%1.txt").arg(QTest::currentDataTag()));
    QVERIFY(!item.isEmpty());
    const QString binId = ownBinId();
    const QString itemId = item.value(QStringLiteral("id")).toString();
    QVERIFY(addFault({{QStringLiteral("path"), path.arg(uid(), binId, itemId)},
                      {QStringLiteral("method"), method},
                      {QStringLiteral("result"), 4003},
                      {QStringLiteral("message"), QStringLiteral("没有该操作的权限")}}));
    FilePropertyDialog dialog(binId, item);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QStringList before = shownState(&dialog);
    // Makes sure the state to be kept holds a real value: two equally empty states would also
    // compare as equal later.
    QCOMPARE(before.at(1), QStringLiteral("shown 创建人：|%1").arg(item.value(QStringLiteral("owner_name")).toString()));
    QStringList events;
    connect(dialog.model(), &FilePropertyModel::recycleOperation, &dialog,
            [&events](const QString &text) { events << QStringLiteral("signal ") + text; });
    BoxAnswers answers(&events);

    click(&dialog, button);
    QTRY_COMPARE_WITH_TIMEOUT(events.size(), boxes.size(), 20000);
    // The list holds boxes and no "signal" entry, so a failed operation must not be announced by
    // the model.
    QCOMPARE(events, boxes);
    QVERIFY(dialog.isVisible());
    QCOMPARE(shownState(&dialog), before);
    QVERIFY(ownBinHolds(itemId));
    // Its buttons still work: the next press sends the operation again.
    QVERIFY(addFault({{QStringLiteral("path"), path.arg(uid(), binId, itemId)},
                      {QStringLiteral("method"), method},
                      {QStringLiteral("result"), 4003},
                      {QStringLiteral("message"), QStringLiteral("再次失败")}}));
    click(&dialog, button);
    QTRY_COMPARE_WITH_TIMEOUT(events.size(), 2 * boxes.size(), 20000);
    QVERIFY(events.last().endsWith(QStringLiteral(": 再次失败")));
}

QTEST_MAIN(TestFileProperty)
#include "tst_fileproperty.moc"
