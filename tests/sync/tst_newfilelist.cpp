#include "NewFileList.h"
#include "NewItemTree.h"

#include <QtTest>

#include <algorithm>

namespace {

// One content of files per folder, as the walk stores new folders' content.
struct Folder
{
    QString itemPath;
    QStringList names;
};

} // namespace

Q_DECLARE_METATYPE(QList<Folder>)

// The new files a run holds for its upload step: in QString order of their item paths across
// folders, one per path, taken from the front.
class TestNewFileList : public QObject
{
    Q_OBJECT
private slots:
    void filesComeInItemPathOrder_data();
    void filesComeInItemPathOrder();
    void filteredFilesKeepTheirOrderAndChanges();
};

void TestNewFileList::filesComeInItemPathOrder_data()
{
    QTest::addColumn<QList<Folder>>("folders");
    QTest::newRow("a folder's files between its subfolders' and its neighbours'")
        << QList<Folder>{{QStringLiteral("\\a"), {QStringLiteral("z"), QStringLiteral("x")}},
                         {QStringLiteral("\\"), {QStringLiteral("a b"), QStringLiteral("a"), QStringLiteral("b")}},
                         {QStringLiteral("\\a b"), {QStringLiteral("y")}},
                         {QStringLiteral("\\a\\sub"), {QStringLiteral("f"), QStringLiteral("!")}},
                         {QStringLiteral("\\a-"), {QStringLiteral("c")}}};
    QTest::newRow("texts beyond Latin-1, by code unit")
        << QList<Folder>{{QStringLiteral("\\文件"), {QStringLiteral("é"), QStringLiteral("\U0001F600"), QStringLiteral("\uFF01")}},
                         {QStringLiteral("\\"), {QStringLiteral("文"), QStringLiteral("Z")}}};
    QTest::newRow("one folder listed twice: its files once")
        << QList<Folder>{{QStringLiteral("\\d"), {QStringLiteral("1"), QStringLiteral("2")}},
                         {QStringLiteral("\\c"), {QStringLiteral("3")}},
                         {QStringLiteral("\\d"), {QStringLiteral("2"), QStringLiteral("1")}}};
}

void TestNewFileList::filesComeInItemPathOrder()
{
    QFETCH(QList<Folder>, folders);
    NewItemTree tree;
    NewFileList list;
    QMap<QString, QString> expected; // path -> rid of the last file added with it
    for (int f = 0; f < folders.size(); ++f) {
        QVector<NewItemTree::Item> items;
        for (const QString &name : folders.at(f).names) {
            NewItemTree::Item item;
            item.name = name;
            item.id = QUuid::createUuid();
            items.append(item);
        }
        const int content = tree.addFolder(items);
        const int folder = list.addFolder(folders.at(f).itemPath);
        // Added in the tree's order (by name), as the run adds them.
        for (int item = tree.dirsEnd(content); item < tree.end(content); ++item) {
            const QString rid = QStringLiteral("%1/%2").arg(f).arg(item);
            list.add({item, folder, rid, QStringLiteral("p")});
            const QString root = folders.at(f).itemPath == QStringLiteral("\\") ? QString() : folders.at(f).itemPath;
            expected.insert(root + QLatin1Char('\\') + tree.name(item), rid);
        }
    }
    list.sort(tree);
    QCOMPARE(list.size(), expected.size());
    QStringList paths;
    QStringList rids;
    for (const NewFileList::File &file : list) {
        paths.append(list.itemPath(file, tree));
        rids.append(list.node(file, tree).rid);
        QCOMPARE(list.node(file, tree).item_path, paths.last());
    }
    QCOMPARE(paths, expected.keys());
    QCOMPARE(rids, expected.values());
    // Taken from the front; the last one taken empties the list.
    for (const QString &path : qAsConst(paths)) {
        QVERIFY(!list.isEmpty());
        QCOMPARE(list.itemPath(list.first(), tree), path);
        list.takeFirst();
    }
    QVERIFY(list.isEmpty());
    QCOMPARE(list.size(), 0);
}

void TestNewFileList::filteredFilesKeepTheirOrderAndChanges()
{
    NewItemTree tree;
    QVector<NewItemTree::Item> items;
    for (const char *name : {"a", "b", "c", "d", "e"}) {
        NewItemTree::Item item;
        item.name = QString::fromLatin1(name);
        items.append(item);
    }
    const int content = tree.addFolder(items);
    NewFileList list;
    const int folder = list.addFolder(QStringLiteral("\\f"));
    for (int item = tree.dirsEnd(content); item < tree.end(content); ++item)
        list.add({item, folder, QString(), QString()});
    list.sort(tree);
    list.takeFirst(); // "a" is gone before the filter
    list.filter([&](NewFileList::File &file) {
        file.prid = QStringLiteral("folder id");
        return tree.name(file.item) != QStringLiteral("c");
    });
    QStringList kept;
    for (const NewFileList::File &file : list) {
        kept.append(list.itemPath(file, tree));
        QCOMPARE(list.node(file, tree).prid, QStringLiteral("folder id"));
    }
    QCOMPARE(kept, (QStringList{QStringLiteral("\\f\\b"), QStringLiteral("\\f\\d"), QStringLiteral("\\f\\e")}));
}

QTEST_GUILESS_MAIN(TestNewFileList)
#include "tst_newfilelist.moc"
