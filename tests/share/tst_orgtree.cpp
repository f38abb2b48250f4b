#include "ORGTreeItem.h"
#include "ORGTreeModel.h"

#include "DemoAccounts.h"
#include "GlobalDatabase.h"
#include "ItemDataRoles.h"
#include "RawDatabase.h"
#include "RichTextHelpers.h"
#include "SessionFixture.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTextCodec>
#include <QtTest>

#include <algorithm>
#include <memory>

using namespace DemoAccounts;

namespace {

const int kWaitMs = 30000;
const QString kContactRoute = QStringLiteral("GET /pda/{uid}/contact");
const QString kCompanyName = QStringLiteral("书匣演示科技有限公司");

QString key(const char *text)
{
    return QString::fromUtf8(text);
}

QVariantMap recordOf(const QModelIndex &index)
{
    return index.data(ItemDataRole::RowMap).toMap();
}

// A department or the company (the user's own blank row answers no role but the record).
bool isGroup(const QModelIndex &index)
{
    return recordOf(index).contains(QStringLiteral("circle_id"));
}

// Every row below parent, depth first.
QModelIndexList allRows(const QAbstractItemModel &model, const QModelIndex &parent = QModelIndex())
{
    QModelIndexList rows;
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        rows << index << allRows(model, index);
    }
    return rows;
}

// The row of a department (group) or person with that name.
QModelIndex rowNamed(const QAbstractItemModel &model, const QString &name, bool group)
{
    for (const QModelIndex &index : allRows(model)) {
        if (recordOf(index).value(key("name")).toString() == name
            && isGroup(index) == group)
            return index;
    }
    return QModelIndex();
}

QModelIndex rowWithId(const QAbstractItemModel &model, const QString &id, bool group)
{
    for (const QModelIndex &index : allRows(model)) {
        if (recordOf(index).value(key("id")).toString() == id && isGroup(index) == group)
            return index;
    }
    return QModelIndex();
}

// "d:<id>" for departments and "p:<id>" for people, below the company row.
QStringList entriesOf(const QAbstractItemModel &model, const QModelIndex &company)
{
    QStringList entries;
    for (const QModelIndex &index : allRows(model, company))
        entries << (isGroup(index) ? key("d:") : key("p:")) + recordOf(index).value(key("id")).toString();
    entries.sort();
    return entries;
}

QModelIndex companyRow(const QAbstractItemModel &model)
{
    return model.index(model.rowCount() - 1, 0);
}

} // namespace

// The organisation picker tree filled from a devserver's seeded company, signed in as demo.
class TestOrgTree : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void tips_data();
    void tips();
    void loadsWholeTreeOnce();
    void ownRow_data();
    void ownRow();
    void friendsOrder();
    void friendsReloadTwice();
    void percentEncodedName();
    void failedRequests_data();
    void failedRequests();
    void checkedList();

private:
    QVariantMap serverJson(const QString &path);
    // The company as the server lists it, walked department by department.
    QStringList serverEntries(const QString &orgId = key("0"));
    std::unique_ptr<ORGTreeModel> loadedModel(bool userTips, bool withFrequentContacts);

    SessionFixture _fixture;
    bool _companyRowDeleted = false;
};

void TestOrgTree::initTestCase()
{
    QVERIFY(_fixture.startServer());
    QVERIFY(_fixture.signIn(key(DemoUser), key(Password)));
}

void TestOrgTree::init()
{
    // A fresh login stores the company record again.
    if (_companyRowDeleted) {
        QVERIFY(_fixture.signIn(key(DemoUser), key(Password)));
        _companyRowDeleted = false;
    }
    _fixture.server().admin(key("fault/clear"));
    QVERIFY(_fixture.server().resetRequestCounts());
}

void TestOrgTree::cleanup()
{
    _fixture.server().printLogTailIfTestFailed();
}

QVariantMap TestOrgTree::serverJson(const QString &path)
{
    return _fixture.server().signedJson("GET", path, {}, key(DemoUser), key(Password));
}

QStringList TestOrgTree::serverEntries(const QString &orgId)
{
    const QVariantMap reply = serverJson(QStringLiteral("/pda/101/contact?org_id=%1&type=1").arg(orgId));
    QStringList entries;
    for (const QVariant &person : reply.value(key("contacts")).toList())
        entries << key("p:") + person.toMap().value(key("id")).toString();
    for (const QVariant &department : reply.value(key("orgs")).toList()) {
        const QString id = department.toMap().value(key("id")).toString();
        entries << key("d:") + id << serverEntries(id);
    }
    entries.sort();
    return entries;
}

std::unique_ptr<ORGTreeModel> TestOrgTree::loadedModel(bool userTips, bool withFrequentContacts)
{
    auto model = std::make_unique<ORGTreeModel>(nullptr, userTips, withFrequentContacts);
    QSignalSpy finished(model.get(), &ORGTreeModel::loadCircleDataFinished);
    if (!finished.wait(kWaitMs))
        return nullptr;
    return model;
}

void TestOrgTree::tips_data()
{
    QTest::addColumn<bool>("companyKnown");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("group");
    QTest::addColumn<QVariant>("tip"); // invalid: the record has no tip

    QTest::newRow("department under the company") << true << "研发中心" << true << QVariant(kCompanyName + "/研发中心");
    QTest::newRow("person in a department")
        << true << "Beta" << false << QVariant(kCompanyName + "/研发中心/客户端组/Beta");
    QTest::newRow("person directly under the company") << true << "前台" << false << QVariant(kCompanyName + "/前台");
    QTest::newRow("unknown company: department") << false << "研发中心" << true << QVariant();
    QTest::newRow("unknown company: person in a department") << false << "Beta" << false << QVariant("研发中心/客户端组/Beta");
    QTest::newRow("unknown company: person under the company") << false << "前台" << false << QVariant("/前台");
}

// The tip of each row names its path from the company, with the company's name decoded from
// the percent-encoded text the login stored.
void TestOrgTree::tips()
{
    QFETCH(bool, companyKnown);
    QFETCH(QString, name);
    QFETCH(bool, group);
    QFETCH(QVariant, tip);

    if (!companyKnown) {
        RawDatabase global(GlobalDatabase::databasePath());
        QVERIFY(global.exec(QStringLiteral("DELETE FROM global_company")));
        _companyRowDeleted = true;
    }
    const auto model = loadedModel(true, false);
    QVERIFY(model);
    const QModelIndex row = rowNamed(*model, name, group);
    QVERIFY(row.isValid());
    const QVariantMap record = recordOf(row);
    QCOMPARE(record.value(key("tip")), tip);
    QCOMPARE(row.data(Qt::ToolTipRole).toString(), gAppToolTipFromPlainText(tip.isValid() ? tip.toString() : name));
    QCOMPARE(companyRow(*model).data(Qt::DisplayRole).toString(), companyKnown ? kCompanyName : QString());
}

// Every department and person of the company is there without a click, and the finish comes
// once, when the last department has answered; the frequent contacts bring one more.
void TestOrgTree::loadsWholeTreeOnce()
{
    const QStringList expected = serverEntries();
    const int departments = expected.filter(QRegularExpression(QStringLiteral("^d:"))).size();
    QVERIFY(departments >= 7);
    QVERIFY(_fixture.server().resetRequestCounts());

    ORGTreeModel picker(nullptr, true, false);
    QSignalSpy finished(&picker, &ORGTreeModel::loadCircleDataFinished);
    QVERIFY(finished.wait(kWaitMs));
    QCOMPARE(_fixture.server().requestCount(kContactRoute), departments + 1);
    QCOMPARE(entriesOf(picker, companyRow(picker)), expected);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(picker._frequentContactsItem, nullptr);
    QCOMPARE(picker.rowCount(), 1);

    ORGTreeModel contacts(nullptr, false, true);
    QSignalSpy contactsFinished(&contacts, &ORGTreeModel::loadCircleDataFinished);
    QVERIFY(contacts._frequentContactsItem);
    QTRY_COMPARE_WITH_TIMEOUT(entriesOf(contacts, companyRow(contacts)), expected, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(contacts._frequentContactsItem->childCount() > 0, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!contactsFinished.isEmpty(), kWaitMs);
    const int before = contactsFinished.size();
    QVERIFY(before <= 2); // the friends may answer before the last department or after it
    contacts._frequentContactsItem->loadChildren(4, 0, false);
    QTRY_COMPARE_WITH_TIMEOUT(contactsFinished.size(), before + 1, kWaitMs);
}

void TestOrgTree::ownRow_data()
{
    QTest::addColumn<bool>("picker");
    QTest::newRow("picker (true, false)") << true;
    QTest::newRow("contact page (false, true)") << false;
}

// The user's own row is blank in the pickers and normal on the contact page; the department
// that has the same id as the user is never mistaken for him.
void TestOrgTree::ownRow()
{
    QFETCH(bool, picker);
    const auto model = loadedModel(picker, !picker);
    QVERIFY(model);
    QTRY_VERIFY_WITH_TIMEOUT(rowWithId(*model, key(DemoUserId), false).isValid(), kWaitMs);
    const QModelIndex own = rowWithId(*model, key(DemoUserId), false);
    QCOMPARE(recordOf(own).value(key("name")).toString(), key("演示用户"));
    QCOMPARE(own.data(Qt::DisplayRole).toString(), picker ? QString() : key("演示用户"));
    if (picker)
        QVERIFY(own.data(Qt::ToolTipRole).toString().isEmpty());

    const QModelIndex sameIdDepartment = rowWithId(*model, key(ResearchDepartmentId), true);
    QVERIFY(sameIdDepartment.isValid());
    QCOMPARE(sameIdDepartment.data(Qt::DisplayRole).toString(), key("研发中心"));
    QVERIFY(sameIdDepartment.data(ItemDataRole::PickerIsGroup).toBool());
    QVERIFY(!sameIdDepartment.data(Qt::ToolTipRole).toString().isEmpty());
}

// Friends sort by name with letter case ignored, Latin before Chinese, Chinese in GBK order.
void TestOrgTree::friendsOrder()
{
    QStringList names;
    for (const QVariant &record :
         serverJson(QStringLiteral("/pda/101/friend?order_id=0&page_size=100")).value(key("friends")).toList())
        names << record.toMap().value(key("name")).toString();
    QVERIFY(names.contains(key("Beta")) && names.contains(key("alpha")) && names.contains(key("Gamma")));
    QTextCodec *gbk = QTextCodec::codecForName("GBK");
    QVERIFY(gbk);
    std::sort(names.begin(), names.end(), [gbk](const QString &left, const QString &right) {
        return gbk->fromUnicode(left.toLower()) < gbk->fromUnicode(right.toLower());
    });
    QCOMPARE(names.mid(0, 3), (QStringList{key("alpha"), key("Beta"), key("Gamma")}));

    ORGTreeModel model(nullptr, false, true);
    const QModelIndex friendsRow = model.index(0, 0);
    QCOMPARE(friendsRow.data(Qt::DisplayRole).toString(), key("常用联系人"));
    QVERIFY(friendsRow.data(ItemDataRole::PickerIsGroup).toBool());
    QTRY_COMPARE_WITH_TIMEOUT(model.rowCount(friendsRow), names.size(), kWaitMs);
    QStringList shown;
    for (int row = 0; row < model.rowCount(friendsRow); ++row)
        shown << model.index(row, 0, friendsRow).data(Qt::DisplayRole).toString();
    QCOMPARE(shown, names);
}

// Two reloads of the frequent contacts in one turn leave one set of rows.
void TestOrgTree::friendsReloadTwice()
{
    const int friends = serverJson(QStringLiteral("/pda/101/friend?order_id=0&page_size=100")).value(key("friends")).toList().size();
    QVERIFY(friends > 0);
    const auto model = loadedModel(false, true);
    QVERIFY(model);
    ORGTreeItem *node = model->_frequentContactsItem;
    QTRY_COMPARE_WITH_TIMEOUT(node->childCount(), friends, kWaitMs);
    QVERIFY(_fixture.server().resetRequestCounts());
    QSignalSpy finished(model.get(), &ORGTreeModel::loadCircleDataFinished);
    QSignalSpy removed(model.get(), &QAbstractItemModel::rowsRemoved);
    node->loadChildren(4, 0, false);
    node->loadChildren(4, 0, false);
    // Each request answers (joined into one call or not), and each answer replaces the set.
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, kWaitMs);
    QCOMPARE(node->childCount(), friends);
    QCOMPARE(model->rowCount(model->index(0, 0)), friends);
    QCOMPARE(removed.size(), finished.size());
}

// A name the server stores percent-encoded shows decoded.
void TestOrgTree::percentEncodedName()
{
    const QVariantMap added = _fixture.server().admin(
        key("account"), {{key("username"), key("encodedname")},
                         {key("password"), key(Password)},
                         {key("users"), QVariantList{QVariantMap{{key("company_id"), 1},
                                                                 {key("name"), key("%E5%B0%8F%E7%BA%A2")},
                                                                 {key("department_id"), key(FinanceDepartmentId)}}}}});
    QCOMPARE(added.value(key("users")).toList().size(), 1);
    const auto model = loadedModel(true, false);
    QVERIFY(model);
    const QModelIndex row = rowNamed(*model, key("%E5%B0%8F%E7%BA%A2"), false);
    QVERIFY(row.isValid());
    QCOMPARE(row.data(Qt::DisplayRole).toString(), key("小红"));
}

void TestOrgTree::failedRequests_data()
{
    QTest::addColumn<bool>("companyFails");
    QTest::newRow("the company's request") << true;
    QTest::newRow("the departments' requests") << false;
}

// A failed request leaves its node empty and still lets the finish come, once; only the
// company node's failure reaches the model's failure signal.
void TestOrgTree::failedRequests()
{
    QFETCH(bool, companyFails);
    const QVariantMap fail{{key("path"), key("/pda/101/contact")}, {key("result"), 500}, {key("message"), key("部门出错")}};
    QVERIFY(!_fixture.server().admin(key("fault"), fail).isEmpty());
    // The newest rule wins while it lasts: the company's own request passes untouched.
    if (!companyFails)
        _fixture.server().admin(key("fault"), {{key("path"), key("/pda/101/contact")}, {key("delay_ms"), 1}, {key("times"), 1}});

    ORGTreeModel model(nullptr, true, false);
    QSignalSpy finished(&model, &ORGTreeModel::loadCircleDataFinished);
    QSignalSpy failed(&model, &ORGTreeModel::treeViewModelDidFailLoad);
    QVERIFY(finished.wait(kWaitMs));
    const QModelIndex company = companyRow(model);
    QCOMPARE(failed.size(), companyFails ? 1 : 0);
    if (companyFails) {
        QCOMPARE(failed.at(0).at(0).value<HTTPErrorSP>()->message(), key("部门出错"));
        QCOMPARE(model.rowCount(company), 0);
    } else {
        QCOMPARE(model.rowCount(company), 5); // three departments and two people
        for (int row = 0; row < model.rowCount(company); ++row)
            QCOMPARE(model.rowCount(model.index(row, 0, company)), 0);
    }
    QCOMPARE(_fixture.server().requestCount(kContactRoute), companyFails ? 1 : 4);
    QCOMPARE(finished.size(), 1);
}

// Checks are kept as given: twice checked is listed twice, an uncheck takes one away.
void TestOrgTree::checkedList()
{
    const auto model = loadedModel(true, false);
    QVERIFY(model);
    QSignalSpy changed(model.get(), &ORGTreeModel::checkedListChanged);
    model->clearChecked();
    QCOMPARE(changed.size(), 1);
    const QModelIndex row = model->index(0, 0, companyRow(*model));
    QVERIFY(model->setData(row, Qt::Checked, Qt::CheckStateRole));
    QVERIFY(model->setData(row, Qt::Checked, Qt::CheckStateRole));
    QCOMPARE(model->checkedList(), (QList<QModelIndex>{row, row}));
    QVERIFY(model->setData(row, Qt::Unchecked, Qt::CheckStateRole));
    QCOMPARE(model->checkedList(), QList<QModelIndex>{row});
    QCOMPARE(changed.size(), 4);
    QVERIFY(!model->setData(row, key("x"), Qt::EditRole));
    QCOMPARE(model->flags(row), Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    QCOMPARE(model->flags(QModelIndex()), Qt::NoItemFlags);
}

QTEST_MAIN(TestOrgTree)
#include "tst_orgtree.moc"
