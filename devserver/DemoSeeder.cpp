#include "DemoSeeder.h"

#include "DemoAccounts.h"
#include "DevServerStore.h"
#include "ItemAccess.h"

#include <QBuffer>
#include <QDateTime>
#include <QDebug>
#include <QHash>
#include <QImage>
#include <QRandomGenerator>

#include <functional>

namespace {

struct DemoPerson
{
    const char *username;
    const char *userId;
    const char *companyId;
    DevUserSpec wanted;
};

DevUserSpec person(const QString &name, const QString &title, const QString &orgs, const QString &mobile,
                   const QString &email, const QString &signature, bool visible = true)
{
    DevUserSpec wanted;
    wanted.name = name;
    wanted.title = title;
    wanted.orgs = orgs;
    wanted.mobile = mobile;
    wanted.email = email;
    wanted.signature = signature;
    wanted.visible = visible;
    return wanted;
}

DevUserSpec locked(DevUserSpec wanted, int lockStatus, const QString &expireInfo = QString())
{
    wanted.lockStatus = lockStatus;
    wanted.expireInfo = expireInfo;
    return wanted;
}

QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QByteArray landscapePng()
{
    QImage image(64, 48, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, y < 30 ? qRgb(120, 180, 235) : qRgb(90, 160, 80));
    }
    return encoded(image, "PNG");
}

// A sunset: a sky from orange to violet over a dark sea.
QImage sunsetImage()
{
    QImage image(320, 200, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        const int sky = 255 * y / 140;
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, y < 140 ? qRgb(250 - sky / 3, 160 - sky / 2, 60 + sky / 2) : qRgb(30, 40, 90));
    }
    return image;
}

QByteArray sunsetPicture(const char *format)
{
    return encoded(sunsetImage(), format);
}

// The sun going down into the sea, its light broken into stripes on the water.
QByteArray seasidePng()
{
    const int horizon = 120;
    const int sunX = 150;
    const int sunRadius = 32;
    QImage image(300, 200, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            QRgb colour;
            if (y < horizon) {
                const bool sun = (x - sunX) * (x - sunX) + (y - horizon) * (y - horizon) <= sunRadius * sunRadius;
                colour = sun ? qRgb(255, 226, 140) : qRgb(255 - y / 4, 200 - y * 2 / 3, 120 - y / 3);
            } else {
                const int depth = y - horizon;
                const int glitter = sunRadius * (image.height() - y) / (image.height() - horizon);
                const bool light = qAbs(x - sunX) < glitter && (depth / 3) % 2 == 0;
                colour = light ? qRgb(240, 170, 100) : qRgb(30, 70 - depth / 3, 120 - depth / 2);
            }
            image.setPixel(x, y, colour);
        }
    }
    return encoded(image, "PNG");
}

bool seedCompanies(DevServerStore &store)
{
    return store.ensureCompany(1, QStringLiteral("书匣演示科技有限公司"), QStringLiteral("400-000-0001"),
                               QStringLiteral("80000001"), QStringLiteral("service@vek-demo.test"))
        && store.ensureCompany(2, QStringLiteral("云桥协作有限公司"), QStringLiteral("400-000-0002"),
                               QStringLiteral("80000002"), QStringLiteral("help@yunqiao-demo.test"));
}

bool seedPeople(DevServerStore &store)
{
    using namespace DemoAccounts;
    DevUserSpec demo = person(QStringLiteral("演示用户"), QStringLiteral("产品经理"), QStringLiteral("产品部"),
                              QStringLiteral("13800000101"), QStringLiteral("demo@vek-demo.test"),
                              QStringLiteral("书匣让协作更简单"));
    demo.tel = QStringLiteral("010-88880101");
    demo.photo = QStringLiteral("1");
    const QString expiry = QStringLiteral("贵公司的书匣服务已于2025-12-31到期，请联系客服续费。");
    const QList<DemoPerson> people{
        {DemoUser, DemoUserId, MainCompanyId, demo},
        {ColleagueUser, ColleagueUserId, MainCompanyId,
         person(QStringLiteral("李四"), QStringLiteral("工程师"), QStringLiteral("研发部"), QStringLiteral("13800000102"),
                QStringLiteral("lisi@vek-demo.test"), QString(), false)},
        {MultiUser, MultiUserIdMain, MainCompanyId,
         person(QStringLiteral("王五"), QStringLiteral("顾问"), QStringLiteral("市场部"), QStringLiteral("13800000103"),
                QStringLiteral("wangwu@vek-demo.test"), QStringLiteral("两家公司都在用"))},
        {MultiUser, MultiUserIdOther, OtherCompanyId,
         person(QStringLiteral("王五"), QStringLiteral("项目经理"), QStringLiteral("交付部"), QStringLiteral("13800000103"),
                QStringLiteral("wangwu@yunqiao-demo.test"), QString())},
        {DisabledUser, DisabledUserId, MainCompanyId,
         locked(person(QStringLiteral("停用帐号"), QString(), QStringLiteral("产品部"), QString(), QString(), QString()), 1)},
        {FrozenUser, FrozenUserId, MainCompanyId,
         locked(person(QStringLiteral("冻结帐号"), QString(), QStringLiteral("产品部"), QString(), QString(), QString()), 2)},
        {InactiveUser, InactiveUserId, MainCompanyId,
         locked(person(QStringLiteral("未激活帐号"), QString(), QStringLiteral("产品部"), QString(), QString(), QString()), 3)},
        {ExpiredUser, ExpiredUserId, OtherCompanyId,
         locked(person(QStringLiteral("到期帐号"), QString(), QStringLiteral("交付部"), QString(), QString(), QString()), 4, expiry)},
    };
    for (const DemoPerson &entry : people) {
        const qint64 accountId = store.addOrUpdateAccount(QString::fromLatin1(entry.username),
                                                          QString::fromLatin1(Password));
        DevUserSpec wanted = entry.wanted;
        wanted.id = QByteArray(entry.userId).toLongLong();
        wanted.companyId = QByteArray(entry.companyId).toLongLong();
        QString error;
        if (accountId == 0 || store.addUser(accountId, wanted, &error) == 0) {
            qCritical() << "demo user" << entry.username << "not created:" << error;
            return false;
        }
    }
    return store.addFriend(QByteArray(DemoUserId).toLongLong(), QByteArray(ColleagueUserId).toLongLong());
}

bool seedDemoDisk(DevServerStore &store)
{
    const DevUser demo = store.user(QByteArray(DemoAccounts::DemoUserId).toLongLong());
    const qint64 root = demo.syncDiskId;
    const qint64 work = store.addFolder(demo.id, root, QStringLiteral("工作资料"));
    const qint64 photos = store.addFolder(demo.id, root, QStringLiteral("照片"));
    return root && work && photos
        && store.addFile(root, QStringLiteral("欢迎使用书匣.txt"),
                         QStringLiteral("欢迎使用书匣同步盘。\n把文件放进同步盘，它们会出现在你所有的设备上。\n").toUtf8())
        && store.addFile(work, QStringLiteral("项目计划.txt"),
                         QStringLiteral("第一阶段：需求整理\n第二阶段：开发\n第三阶段：验收\n").toUtf8())
        && store.addFile(work, QStringLiteral("预算.csv"), QByteArray("item,amount\nservers,12000\nlicences,3400\n"))
        && store.addFile(photos, QStringLiteral("风景.png"), landscapePng());
}

bool seedNotices(DevServerStore &store)
{
    const qint64 demo = QByteArray(DemoAccounts::DemoUserId).toLongLong();
    const qint64 colleague = QByteArray(DemoAccounts::ColleagueUserId).toLongLong();
    const qint64 company = QByteArray(DemoAccounts::MainCompanyId).toLongLong();
    return store.addBoxMessage(demo, colleague, 4, QStringLiteral("周报已经放到工作资料里了"))
        && store.addDynamic(company, 1, colleague, QStringLiteral("上传了 设计稿.pdf"))
        && store.addDynamic(company, 1, demo, QStringLiteral("创建了文件夹 工作资料"))
        && store.addDynamic(company, 1, colleague, QStringLiteral("评论了 项目计划.txt"));
}

// What reached demo's message box while the client was away: a colleague's messages and a
// busy discussion (more than 99 unread), older than the seeded message of lisi.
bool seedBoxMessages(DevServerStore &store)
{
    using namespace DemoAccounts;
    const qint64 demo = QByteArray(DemoUserId).toLongLong();
    const qint64 colleague = QByteArray(ColleagueUserId).toLongLong();
    const qint64 consultant = QByteArray(MultiUserIdMain).toLongLong();
    const QDateTime now = QDateTime::currentDateTime();
    auto minutesAgo = [&now](int minutes) {
        return now.addSecs(-60 * minutes).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    };
    DevDiscussion group;
    group.companyId = QByteArray(MainCompanyId).toLongLong();
    group.name = QStringLiteral("产品讨论组");
    group.ownerId = demo;
    const qint64 groupId = store.addDiscussion(group);
    bool stored = groupId > 0;
    for (int i = 0; stored && i < 120; ++i) {
        stored = store.addBoxMessage(demo, i % 2 ? colleague : consultant, groupId,
                                     QStringLiteral("第%1条：下周一评审新版本的界面").arg(i + 1), minutesAgo(200 - i));
    }
    return stored
        && store.addBoxMessage(demo, consultant, 0, QStringLiteral("合同草稿我发到你的共享里了"), minutesAgo(30))
        && store.addBoxMessage(demo, consultant, 0, QStringLiteral("明天上午十点开会，记得带上预算表"), minutesAgo(20));
}

// The cloud-disk page's disks: an organisation circle whose bin demo may empty, with
// pictures and an archive folder of 250 entries, and a group circle whose bin he may not
// empty, with something in it.
bool seedCircles(DevServerStore &store)
{
    using namespace DemoAccounts;
    const qint64 demo = QByteArray(DemoUserId).toLongLong();
    const qint64 colleague = QByteArray(ColleagueUserId).toLongLong();
    const qint64 company = QByteArray(MainCompanyId).toLongLong();
    DevCircleMember demoInProduct{demo, DevCirclePermission::Edit,
                                  ItemAccess::defaultRights(DevCirclePermission::Edit) << ItemRight::ClearRecycle};
    const qint64 product = store.addCircle(company, QStringLiteral("产品部"),
                                           {demoInProduct, DevCircleMember{colleague, DevCirclePermission::Upload, {}}}, 0);
    const qint64 reading = store.addCircle(company, QStringLiteral("读书会"),
                                           {DevCircleMember{demo, DevCirclePermission::Upload, {}},
                                            DevCircleMember{colleague, DevCirclePermission::Edit,
                                                            ItemAccess::defaultRights(DevCirclePermission::Edit)
                                                                << ItemRight::ClearRecycle}},
                                           1);
    if (!product || !reading)
        return false;
    const qint64 productTop = store.circle(product).rootFolderId;
    const qint64 pictures = store.addSubfolder(productTop, QStringLiteral("设计稿"));
    const qint64 archive = store.addSubfolder(productTop, QStringLiteral("归档"));
    const qint64 sunsetPng = store.addFile(pictures, QStringLiteral("晚霞.png"), sunsetPicture("PNG"));
    const qint64 sunsetJpg = store.addFile(pictures, QStringLiteral("晚霞.jpg"), sunsetPicture("JPG"));
    const qint64 notes = store.addFile(productTop, QStringLiteral("需求说明.txt"),
                                       QStringLiteral("第一版需求：回收站、缩略图、圈子共享。\n").toUtf8());
    bool stored = pictures && archive && sunsetPng && sunsetJpg && notes
        && store.setItemEditor(false, sunsetPng, colleague, true) && store.setItemEditor(false, notes, demo, true);
    for (int i = 1; stored && i <= 50; ++i)
        stored = store.addSubfolder(archive, QStringLiteral("项目%1").arg(i, 2, 10, QLatin1Char('0'))) != 0;
    const QByteArray record = QStringLiteral("已归档。\n").toUtf8();
    for (int i = 1; stored && i <= 200; ++i)
        stored = store.addFile(archive, QStringLiteral("记录%1.txt").arg(i, 3, 10, QLatin1Char('0')), record) != 0;
    const qint64 readingTop = store.circle(reading).rootFolderId;
    const qint64 books = store.addFile(readingTop, QStringLiteral("本月书单.txt"), QStringLiteral("《三体》\n").toUtf8());
    const qint64 oldList = store.addFile(readingTop, QStringLiteral("旧书单.txt"), QStringLiteral("《围城》\n").toUtf8());
    const qint64 draft = store.addFile(productTop, QStringLiteral("草稿.txt"), QByteArray("draft\n"));
    return stored && books && oldList && draft && store.setItemEditor(false, oldList, colleague, true)
        && store.setItemEditor(false, draft, demo, true)
        && store.moveToBin(false, oldList, colleague) && store.moveToBin(false, draft, demo);
}

// One activity record of the demo; the records are dated in their order, the last one newest.
struct DemoActivity
{
    qint64 userId;
    qint64 circleId;       // 0 for a share
    QString verb;
    DevDynamicObject object;
    QString content;       // empty: the verb and the object's name
};

DevDynamicObject demoFile(DevServerStore &store, qint64 fileId)
{
    const DevFile file = store.file(fileId);
    return DevDynamicObject::item(false, file.id, file.name, file.size);
}

DevDynamicObject demoFolder(DevServerStore &store, qint64 folderId)
{
    return DevDynamicObject::item(true, folderId, store.folder(folderId).name);
}

DevDynamicObject demoShare(DevServerStore &store, qint64 folderId, qint64 shareFor)
{
    return DevDynamicObject::share(folderId, store.folder(folderId).name, shareFor);
}

// The id of the item that lay in the folder under that name before it went to the bin.
qint64 binnedId(DevServerStore &store, qint64 diskId, const QString &name)
{
    for (const DevBinEntry &entry : store.binEntries(diskId)) {
        if (entry.name == name)
            return entry.itemId;
    }
    return 0;
}

// The feed of demo's circles and shares (24 records over the last day, with names that hold
// markup and one very long text), a text file with three versions and a text to preview.
bool seedActivity(DevServerStore &store)
{
    using namespace DemoAccounts;
    const qint64 demo = QByteArray(DemoUserId).toLongLong();
    const qint64 colleague = QByteArray(ColleagueUserId).toLongLong();
    const qint64 consultant = QByteArray(MultiUserIdMain).toLongLong();
    const QList<DevCircle> organisations = store.circlesOfUser(demo, 0);
    const QList<DevCircle> groups = store.circlesOfUser(demo, 1);
    if (organisations.isEmpty() || groups.isEmpty())
        return false;
    const DevCircle product = organisations.first();
    const DevCircle reading = groups.first();
    const qint64 productTop = product.rootFolderId;
    const qint64 readingTop = reading.rootFolderId;

    // What the records name: the product circle's items as they are, new items of the reading
    // circle, and folders of two colleagues shared with demo.
    const QByteArray text = QStringLiteral("读书会的资料。\n").toUtf8();
    const qint64 notes = store.addSubfolder(readingTop, QStringLiteral("读书笔记"));
    const qint64 excerpts = store.addSubfolder(notes, QStringLiteral("摘抄"));
    const qint64 chapterOne = store.addFile(notes, QStringLiteral("第一章.txt"), text);
    const qint64 chapterTwo = store.addFile(notes, QStringLiteral("第二章.txt"), text);
    const qint64 minutes = store.addFile(readingTop, QStringLiteral("会议纪要.docx"), text);
    const qint64 schedule = store.addFile(readingTop, QStringLiteral("活动安排.xlsx"), text);
    const qint64 collection = store.addFile(readingTop, QStringLiteral("读书分享会资料汇编.docx"), text);
    const qint64 review = store.addFile(readingTop, QStringLiteral("书评.md"), QByteArray("# 书评\n"));
    const qint64 nextList = store.addFile(readingTop, QStringLiteral("下月书单.txt"), QStringLiteral("《活着》\n").toUtf8());
    const qint64 contracts = store.addFolder(consultant, store.user(consultant).syncDiskId, QStringLiteral("合同"));
    const qint64 shared = store.addFolder(colleague, store.user(colleague).syncDiskId, QStringLiteral("共享资料"));
    if (!notes || !excerpts || !chapterOne || !chapterTwo || !minutes || !schedule || !collection || !review || !nextList
        || !contracts || !shared || !store.addFile(contracts, QStringLiteral("合同草稿.docx"), text)
        || !store.addFile(shared, QStringLiteral("周报.txt"), QStringLiteral("本周完成了评审。\n").toUtf8())
        || !store.shareFolder(contracts, demo) || !store.shareFolder(shared, demo))
        return false;
    const qint64 pictures = store.childFolder(productTop, QStringLiteral("设计稿")).id;
    const qint64 archive = store.childFolder(productTop, QStringLiteral("归档")).id;
    const qint64 sunsetPng = store.fileInFolder(pictures, QStringLiteral("晚霞.png")).id;
    const qint64 sunsetJpg = store.fileInFolder(pictures, QStringLiteral("晚霞.jpg")).id;
    const qint64 requirements = store.fileInFolder(productTop, QStringLiteral("需求说明.txt")).id;
    const qint64 record = store.fileInFolder(archive, QStringLiteral("记录001.txt")).id;
    const qint64 books = store.fileInFolder(readingTop, QStringLiteral("本月书单.txt")).id;

    const QString deleted = QStringLiteral("删除了");
    const QString uploaded = QStringLiteral("上传了文件");
    const QString made = QStringLiteral("创建了文件夹");
    const QString renamed = QStringLiteral("重命名了");
    const QString sent = QStringLiteral("发送了");
    const QString sharedVerb = QStringLiteral("共享了文件夹");
    const QList<DemoActivity> records{
        {colleague, product.id, made, demoFolder(store, pictures), {}},
        {colleague, product.id, uploaded, demoFile(store, sunsetPng), {}},
        {colleague, product.id, uploaded, demoFile(store, sunsetJpg), {}},
        {demo, product.id, uploaded, demoFile(store, requirements), {}},
        {demo, product.id, made, demoFolder(store, archive), {}},
        {colleague, product.id, uploaded, demoFile(store, record), {}},
        {colleague, reading.id, uploaded, demoFile(store, books), {}},
        {colleague, reading.id, deleted,
         DevDynamicObject::item(false, binnedId(store, readingTop, QStringLiteral("旧书单.txt")), QStringLiteral("旧书单.txt"), 10),
         {}},
        {demo, product.id, deleted,
         DevDynamicObject::item(false, binnedId(store, productTop, QStringLiteral("草稿.txt")), QStringLiteral("草稿.txt"), 6),
         {}},
        {colleague, reading.id, made, demoFolder(store, notes), {}},
        {demo, reading.id, uploaded, demoFile(store, chapterOne), {}},
        {colleague, reading.id, uploaded, demoFile(store, minutes), {}},
        {demo, reading.id, renamed, demoFile(store, schedule), {}},
        {consultant, 0, sharedVerb, demoShare(store, contracts, demo), {}},
        // Names the client must show as text, not as markup; their items are gone.
        {colleague, reading.id, deleted, DevDynamicObject::item(false, 0, QStringLiteral("<b>季度总结</b>.docx"), 2048), {}},
        {demo, product.id, deleted, DevDynamicObject::item(false, 0, QStringLiteral("a&b <i>草稿</i>.txt"), 12), {}},
        {colleague, reading.id, uploaded, demoFile(store, collection),
         QStringLiteral("在读书会的共享目录里整理并上传了本季度所有读书分享会的讲稿、录音文字稿、参考书目清单"
                        "以及每位成员的读后感汇总，方便大家在下次活动之前提前阅读和准备问题 读书分享会资料汇编.docx")},
        {colleague, 0, sharedVerb, demoShare(store, shared, demo), {}},
        {demo, product.id, sent, demoFile(store, requirements), {}},
        {colleague, reading.id, uploaded, demoFile(store, chapterTwo), {}},
        {demo, reading.id, made, demoFolder(store, excerpts), {}},
        {colleague, product.id, renamed, demoFile(store, sunsetPng), {}},
        {demo, reading.id, uploaded, demoFile(store, review), {}},
        {colleague, reading.id, uploaded, demoFile(store, nextList), {}},
    };
    const QDateTime now = QDateTime::currentDateTime();
    for (int i = 0; i < records.size(); ++i) {
        const DemoActivity &entry = records.at(i);
        const qint64 company = store.user(entry.userId).companyId;
        const QString content = entry.content.isEmpty() ? entry.verb + QLatin1Char(' ') + entry.object.objName : entry.content;
        const QString when = now.addSecs(-60 * 53 * (records.size() - i)).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        if (entry.object.objName.isEmpty() || !store.addDynamic(company, entry.circleId, entry.userId, content, entry.object, when))
            return false;
    }

    // The version history and the preview of demo's own files.
    const DevUser user = store.user(demo);
    const qint64 work = store.childFolder(user.syncDiskId, QStringLiteral("工作资料")).id;
    const qint64 plan = store.fileInFolder(work, QStringLiteral("项目计划.txt")).id;
    return plan && store.addFileContent(plan, QStringLiteral("第一阶段：需求整理\n第二阶段：开发与测试\n第三阶段：验收\n").toUtf8())
        && store.addFileContent(plan, QStringLiteral("第一阶段：需求整理（已完成）\n第二阶段：开发与测试\n第三阶段：验收与上线\n").toUtf8())
        && store.addFile(work, QStringLiteral("说明.txt"),
                         QStringLiteral("书匣演示说明\n\n1. 同步盘里的文件会出现在你所有的设备上。\n"
                                        "2. 圈子里的文件由圈子的成员共享。\n3. 文件的历史版本可以下载、恢复或删除。\n"
                                        "<注意> 这一行的尖括号与 & 号原样显示。\n")
                             .toUtf8());
}

// What the main window's cloud-disk page is shown with, on demo's own disk: more pictures in
// 照片, and in 工作资料 a document, a file without extension, a name with markup and a path three
// folders deep whose last folder holds pictures and a PDF. Names with blanks throughout. The
// top of the disk keeps its entries.
bool seedMainWindowDisk(DevServerStore &store)
{
    const DevUser demo = store.user(QByteArray(DemoAccounts::DemoUserId).toLongLong());
    const qint64 photos = store.childFolder(demo.syncDiskId, QStringLiteral("照片")).id;
    const qint64 work = store.childFolder(demo.syncDiskId, QStringLiteral("工作资料")).id;
    if (!photos || !work)
        return false;
    const qint64 project = store.addFolder(demo.id, work, QStringLiteral("2026 项目"));
    const qint64 deepest = project ? store.addFolder(demo.id, project, QStringLiteral("第三层 图片")) : 0;
    // Two pictures at the top of the disk too: the main window opens there.
    return deepest && store.addFile(demo.syncDiskId, QStringLiteral("风景.png"), landscapePng())
        && store.addFile(demo.syncDiskId, QStringLiteral("晚霞.jpg"), sunsetPicture("JPG"))
        && store.addFile(photos, QStringLiteral("晚霞.jpg"), sunsetPicture("JPG"))
        && store.addFile(photos, QStringLiteral("海边 日落.png"), seasidePng())
        && store.addFile(work, QStringLiteral("<b>加粗.txt"), QStringLiteral("名字里的尖括号原样显示。\n").toUtf8())
        && store.addFile(work, QStringLiteral("README"), QByteArray("Files of the work folder; no extension.\n"))
        && store.addFile(work, QStringLiteral("季度 报告.docx"), QStringLiteral("第一季度报告\n").toUtf8())
        && store.addFile(deepest, QStringLiteral("风景 副本.png"), landscapePng())
        && store.addFile(deepest, QStringLiteral("晚霞 小图.jpg"), encoded(sunsetImage().scaled(160, 100), "JPG"))
        && store.addFile(deepest, QStringLiteral("说明 文档.pdf"), QByteArray("%PDF-1.4\n%%EOF\n"));
}

// Chats to page through: demo and lisi talked over yesterday and today (25 messages, 13 and
// 12, taking turns, read; one of lisi's carries a file of his disk), and 产品讨论组 gains its
// members: lisi and 王五, who read its whole history, and 赵六, who left after its first 40
// messages.
bool seedConversations(DevServerStore &store)
{
    using namespace DemoAccounts;
    const qint64 demo = QByteArray(DemoUserId).toLongLong();
    const qint64 colleague = QByteArray(ColleagueUserId).toLongLong();
    const qint64 consultant = QByteArray(MultiUserIdMain).toLongLong();
    const qint64 formerId = QByteArray(FormerMemberUserId).toLongLong();
    const qint64 company = QByteArray(MainCompanyId).toLongLong();
    DevUserSpec former = person(QStringLiteral("赵六"), QStringLiteral("设计师"), QStringLiteral("产品部"),
                                QStringLiteral("13800000107"), QStringLiteral("zhaoliu@vek-demo.test"), QString());
    former.id = formerId;
    former.companyId = company;
    // A folder made before the steps were counted runs this step again: 赵六 is there already.
    if (!store.user(formerId).isValid()) {
        const qint64 account = store.addOrUpdateAccount(QString::fromLatin1(FormerMemberUser), QString::fromLatin1(Password));
        if (!account || !store.addUser(account, former))
            return false;
    }

    const qint64 shared = store.addFile(store.user(colleague).syncDiskId, QStringLiteral("接口说明.txt"),
                                        QStringLiteral("聊天里发给演示用户的文件。\n").toUtf8());
    if (!shared)
        return false;
    const QDateTime now = QDateTime::currentDateTime();
    const QDate today = now.date();
    // Today's twelve lie before now, 7 minutes apart (closer just after midnight): a message
    // written next is the newest of the chat, as on a real server.
    const qint64 todayStep = qMin<qint64>(60 * 7, QDateTime(today, QTime(0, 0)).secsTo(now) / 13);
    for (int i = 0; i < 25; ++i) {
        const bool yesterday = i < 13;
        const QDateTime when = yesterday ? QDateTime(today.addDays(-1), QTime(9, 0).addSecs(60 * 7 * i))
                                         : now.addSecs(-todayStep * (25 - i));
        DevChatPost post;
        post.senderId = i % 2 ? colleague : demo;
        post.partnerId = i % 2 ? demo : colleague;
        post.content = QStringLiteral("第%1条：%2").arg(i + 1).arg(i % 2 ? QStringLiteral("好的，我看一下") : QStringLiteral("接口文档更新了吗？"));
        post.createTime = when.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        post.readByRecipients = true;
        if (i == 11)
            post.attachments.append({shared, false, false});
        if (!store.addChatMessage(post))
            return false;
    }

    const qint64 group = store.discussionNamed(company, QStringLiteral("产品讨论组"));
    return group && store.setDiscussionMember(group, colleague, false) && store.setDiscussionMember(group, consultant, false)
        && store.setDiscussionMember(group, formerId, true) && store.copyDiscussionHistory(group, demo, colleague, 120)
        && store.copyDiscussionHistory(group, demo, consultant, 120) && store.copyDiscussionHistory(group, demo, formerId, 40);
}

// The organisation the share pickers show: company 1 gets departments two levels deep with
// ids that equal person ids, about 30 colleagues (Latin names of mixed case, Chinese names, a
// name with markup, two right under the company), a second group circle, and more friends
// of demo.
bool seedShareContacts(DevServerStore &store)
{
    using namespace DemoAccounts;
    const auto id = [](const char *text) { return QByteArray(text).toLongLong(); };
    const qint64 company = id(MainCompanyId);
    const struct
    {
        const char *id;
        const char *parentId;
        const char *name;
    } departments[] = {
        {ResearchDepartmentId, "0", "研发中心"},    {MarketDepartmentId, "0", "市场中心"},
        {AdminDepartmentId, "0", "综合管理部"},     {ClientTeamId, ResearchDepartmentId, "客户端组"},
        {ServerTeamId, ResearchDepartmentId, "服务端组"}, {EastSalesDepartmentId, MarketDepartmentId, "华东销售部"},
        {BrandDepartmentId, MarketDepartmentId, "品牌部"},   {FinanceDepartmentId, AdminDepartmentId, "财务部"},
    };
    // A folder whose demo steps were counted back runs this step again: what is there stays.
    QHash<qint64, QString> departmentNames;
    for (const auto &department : departments) {
        const QString name = QString::fromUtf8(department.name);
        if (!store.department(id(department.id)).isValid()
            && !store.addDepartment(company, id(department.parentId), name, id(department.id)))
            return false;
        departmentNames.insert(id(department.id), name);
    }
    const QList<QPair<const char *, const char *>> placed{{DemoUserId, ClientTeamId},
                                                          {ColleagueUserId, ServerTeamId},
                                                          {MultiUserIdMain, EastSalesDepartmentId},
                                                          {FormerMemberUserId, BrandDepartmentId}};
    for (const auto &entry : placed) {
        if (!store.setUserDepartment(id(entry.first), id(entry.second)))
            return false;
    }

    // Chinese names go round the departments; the rest sit where their line says.
    const QStringList chinese = QStringLiteral("张伟 王芳 李娜 刘洋 陈静 杨磊 赵敏 黄强 周杰 吴丽 徐涛 孙悦 马超 朱琳 胡斌 郭婷 何勇 高翔 林峰")
                                    .split(QLatin1Char(' '));
    const QList<qint64> rounds{104, 105, 106, 107, 110, 101, 102, 103};
    QList<QPair<QString, qint64>> colleagues{{QStringLiteral("Beta"), id(ClientTeamId)},
                                             {QStringLiteral("alpha"), id(ClientTeamId)},
                                             {QStringLiteral("Gamma"), id(ClientTeamId)}};
    for (int i = 0; i < chinese.size(); ++i)
        colleagues.append({chinese.at(i), rounds.at(i % rounds.size())});
    colleagues.append({QStringLiteral("<b>粗体</b>"), id(BrandDepartmentId)});
    colleagues.append({QStringLiteral("前台"), 0});
    colleagues.append({QStringLiteral("司机"), 0});
    qint64 next = id(BetaUserId);
    for (const auto &colleague : colleagues) {
        const qint64 userId = next++;
        if (store.user(userId).isValid())
            continue;
        const QString username = QStringLiteral("colleague%1").arg(userId - 100);
        const qint64 account = store.addOrUpdateAccount(username, QString::fromLatin1(Password));
        const QString department = departmentNames.value(colleague.second, QStringLiteral("书匣演示科技有限公司"));
        DevUserSpec wanted = person(colleague.first, QStringLiteral("职员"), department,
                                    QStringLiteral("138000%1").arg(userId, 5, 10, QLatin1Char('0')),
                                    QStringLiteral("%1@vek-demo.test").arg(username), QString());
        wanted.id = userId;
        wanted.companyId = company;
        if (!account || !store.addUser(account, wanted) || !store.setUserDepartment(userId, colleague.second))
            return false;
    }
    if (next - 1 != id(NoCircleUserId))
        return false;

    const qint64 demo = id(DemoUserId);
    for (qint64 friendId : {id(BetaUserId), id(AlphaUserId), id(GammaUserId), id(ColleagueUserId), qint64(114), qint64(115)}) {
        if (!store.addFriend(demo, friendId))
            return false;
    }
    for (const DevCircle &circle : store.circlesOfUser(demo, 1)) {
        if (circle.name == QString::fromUtf8(ProjectCircleName))
            return true;
    }
    return store.addCircle(company, QString::fromUtf8(ProjectCircleName),
                           {DevCircleMember{demo, DevCirclePermission::Upload, {}},
                            DevCircleMember{id(BetaUserId), DevCirclePermission::Read, {}},
                            DevCircleMember{114, DevCirclePermission::Read, {}},
                            DevCircleMember{120, DevCirclePermission::Read, {}}},
                           1)
        != 0;
}

// The discussions of every kind the chat page lists, each with its members: lisi's
// 市场讨论组, and one of a group circle and one of an organisation circle, whose members are
// the circle's; 钱七, whose name and signature hold markup, is in lisi's.
bool seedDiscussions(DevServerStore &store)
{
    using namespace DemoAccounts;
    const auto id = [](const char *text) { return QByteArray(text).toLongLong(); };
    const qint64 company = id(MainCompanyId);
    const qint64 markupId = id(MarkupUserId);
    // A folder whose demo steps were counted back runs this step again: what is there stays.
    if (!store.user(markupId).isValid()) {
        DevUserSpec wanted = person(QString::fromUtf8(MarkupUserName), QStringLiteral("职员"), QStringLiteral("品牌部"),
                                    QStringLiteral("13800000136"), QStringLiteral("colleague36@vek-demo.test"),
                                    QString::fromUtf8(MarkupSignature));
        wanted.id = markupId;
        wanted.companyId = company;
        const qint64 account = store.addOrUpdateAccount(QString::fromLatin1(MarkupUser), QString::fromLatin1(Password));
        if (!account || !store.addUser(account, wanted) || !store.setUserDepartment(markupId, id(BrandDepartmentId)))
            return false;
    }

    // An ordinary discussion (circle 0) or one of the circle named, with those members.
    const auto discussion = [&](const char *name, qint64 ownerId, int type, const QString &circleName,
                                QList<qint64> members) {
        DevDiscussion wanted;
        wanted.companyId = company;
        wanted.name = QString::fromUtf8(name);
        wanted.ownerId = ownerId;
        wanted.type = type;
        if (type != 0) {
            for (const DevCircle &circle : store.circlesOfUser(ownerId, type == 10 ? 1 : 0)) {
                if (circle.name == circleName) {
                    wanted.circleId = circle.id;
                    wanted.circleName = circle.name;
                }
            }
            if (!wanted.circleId)
                return false;
            members.clear();
            for (const DevColleague &member : store.circleMembers(wanted.circleId, 0, 1000))
                members.append(member.id);
        }
        if (store.discussionNamed(company, wanted.name))
            return true;
        const qint64 discussionId = store.addDiscussion(wanted);
        if (!discussionId)
            return false;
        for (qint64 member : members) {
            if (!store.setDiscussionMember(discussionId, member, false))
                return false;
        }
        return true;
    };
    return discussion(MarketDiscussionName, id(ColleagueUserId), 0, QString(),
                      {id(DemoUserId), id(MultiUserIdMain), markupId})
        && discussion(CircleDiscussionName, id(BetaUserId), 10, QString::fromUtf8(ProjectCircleName), {})
        && discussion(OrganisationDiscussionName, id(DemoUserId), 11, QStringLiteral("产品部"), {});
}

// A whiteboard: white with two lines of marker.
QByteArray whiteboardPng()
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(qRgb(250, 250, 250));
    for (int x = 8; x < 56; ++x) {
        image.setPixel(x, 16, qRgb(40, 90, 200));
        image.setPixel(x / 2 + 8, 30, qRgb(200, 50, 40));
    }
    return encoded(image, "PNG");
}

// A chat to show attachments in (赵六 and demo; the other chats keep their page counts): a
// picture with an emoticon, a text that looks like markup, a folder of two files, a name with
// a comma, a file without extension, demo sharing a document of his, and 赵六 sharing a file
// demo may edit. All on 赵六's disk but demo's document; all read, after the chats of step 5.
bool seedChatAttachments(DevServerStore &store)
{
    using namespace DemoAccounts;
    const qint64 demo = QByteArray(DemoUserId).toLongLong();
    const qint64 zhao = QByteArray(FormerMemberUserId).toLongLong();
    const qint64 zhaoDisk = store.user(zhao).syncDiskId;
    // demo shares a document of his work folder (step 4).
    const qint64 plan = store.fileInFolder(store.childFolder(store.user(demo).syncDiskId, QStringLiteral("工作资料")).id,
                                           QStringLiteral("季度 报告.docx"))
                            .id;
    const qint64 meeting = store.addSubfolder(zhaoDisk, QStringLiteral("会议资料"));
    const qint64 board = store.addFile(zhaoDisk, QStringLiteral("白板.png"), whiteboardPng());
    const qint64 offer = store.addFile(zhaoDisk, QStringLiteral("报价单,最终版.xlsx"), QByteArray("PK\x03\x04 quote"));
    const qint64 readme = store.addFile(zhaoDisk, QStringLiteral("README"), QByteArray("读我。\n"));
    const qint64 needs = store.addFile(zhaoDisk, QStringLiteral("需求.txt"), QStringLiteral("需求：\n1. 附件\n").toUtf8());
    if (!meeting || !board || !offer || !readme || !plan || !needs
        || !store.addFile(meeting, QStringLiteral("议程.txt"), QStringLiteral("议程\n").toUtf8())
        || !store.addFile(meeting, QStringLiteral("纪要.txt"), QStringLiteral("纪要\n").toUtf8()))
        return false;
    struct Message
    {
        bool fromDemo;
        QString content;
        QList<DevChatAttachment> attachments;
    };
    const QList<Message> messages{
        {false, QStringLiteral("看看这个 /微笑"), {{board, false, false}}},
        {false, QStringLiteral("<b>这不是粗体</b>"), {}},
        {false, QStringLiteral("会议资料都在这里"), {{meeting, true, false}}},
        {false, QStringLiteral("报价单"), {{offer, false, false}}},
        {false, QStringLiteral("说明"), {{readme, false, false}}},
        {true, QStringLiteral("我给你分享了下面文件"), {{plan, false, false}}},
        {false, QStringLiteral("我给你分享了下面文件，并允许你编辑，请编辑完后到TA人分享里上传"), {{needs, false, false}}},
    };
    for (const Message &message : messages) {
        DevChatPost post;
        post.senderId = message.fromDemo ? demo : zhao;
        post.partnerId = message.fromDemo ? zhao : demo;
        post.content = message.content;
        post.readByRecipients = true;
        post.attachments = message.attachments;
        if (!store.addChatMessage(post))
            return false;
    }
    return store.setChatAttachmentCodes(demo, needs, false, 0,
                                        QStringList{ItemRight::FileDownload, ItemRight::FileDump, ItemRight::FileEdit})
        > 0;
}

// demo's external links: his work folder for good, the welcome text for thirty days, and the
// budget's link that expired a day ago.
bool seedOutChains(DevServerStore &store)
{
    const DevUser demo = store.user(QByteArray(DemoAccounts::DemoUserId).toLongLong());
    // A folder whose demo steps were counted back runs this step again: what is there stays.
    if (store.outChainCount(demo.id) > 0)
        return true;
    const DevFolder work = store.childFolder(demo.syncDiskId, QStringLiteral("工作资料"));
    const DevFile welcome = store.fileInFolder(demo.syncDiskId, QStringLiteral("欢迎使用书匣.txt"));
    const DevFile budget = store.fileInFolder(work.id, QStringLiteral("预算.csv"));
    if (!work.isValid() || !welcome.isValid() || !budget.isValid())
        return false;
    const QDateTime now = QDateTime::currentDateTime();
    const QString format = QStringLiteral("yyyy-MM-dd hh:mm:ss");
    const auto link = [&](const QString &title, const QString &code, const QString &note, const QDateTime &expireAt) {
        DevOutChain made;
        made.userId = demo.id;
        made.title = title;
        made.code = code;
        made.note = note;
        made.expireType = expireAt.isValid() ? 2 : 1;
        made.expireAt = expireAt.isValid() ? expireAt.toString(format) : QString();
        for (int i = 0; i < 16; ++i)
            made.token.append(QLatin1Char('a' + char(QRandomGenerator::system()->bounded(26))));
        return made;
    };
    DevOutChain folderLink = link(QStringLiteral("工作资料"), QStringLiteral("abcd"), QStringLiteral("项目资料，请查收"), {});
    folderLink.visits = 3;
    return store.addOutChain(folderLink, {{work.id, true}})
        && store.addOutChain(link(QStringLiteral("欢迎使用书匣.txt"), QStringLiteral("wxyz"), QString(), now.addDays(30)),
                             {{welcome.id, false}})
        && store.addOutChain(link(QStringLiteral("预算.csv"), QStringLiteral("qrst"), QString(), now.addDays(-1)),
                             {{budget.id, false}});
}

// What colleagues shared with demo over three dates, six days ago, yesterday and today: lisi's
// folder 设计稿 (its 第一版 holds two pictures) and his 接口说明.docx, 王五's 报价单.xlsx and his
// photo 展会照片.jpg, each with its record in demo's feed. demo's own disk gains a second
// top-level folder, 个人资料 with 合同, beside the sync disk; demo shares 工作资料 with lisi and
// with the colleague whose name holds markup.
bool seedSharePages(DevServerStore &store)
{
    using namespace DemoAccounts;
    const DevUser demo = store.user(QByteArray(DemoUserId).toLongLong());
    const DevUser lisi = store.user(QByteArray(ColleagueUserId).toLongLong());
    const DevUser wang = store.user(QByteArray(MultiUserIdMain).toLongLong());
    const qint64 marked = QByteArray(HtmlNamedUserId).toLongLong();
    // A folder whose demo steps were counted back runs this step again: what is there stays.
    if (store.childFolder(lisi.syncDiskId, QStringLiteral("设计稿")).isValid())
        return true;
    const QByteArray text = QStringLiteral("接口的说明。\n").toUtf8();
    const qint64 designs = store.addFolder(lisi.id, lisi.syncDiskId, QStringLiteral("设计稿"));
    const qint64 firstDraft = designs ? store.addFolder(lisi.id, designs, QStringLiteral("第一版")) : 0;
    const qint64 api = store.addFile(lisi.syncDiskId, QStringLiteral("接口说明.docx"), text);
    const qint64 offer = store.addFile(wang.syncDiskId, QStringLiteral("报价单.xlsx"), QByteArray("item,price\n"));
    const qint64 fair = store.addFile(wang.syncDiskId, QStringLiteral("展会照片.jpg"), sunsetPicture("JPG"));
    const qint64 personal = store.addFolder(demo.id, 0, QString::fromUtf8(PersonalTopFolderName));
    const DevFolder work = store.childFolder(demo.syncDiskId, QStringLiteral("工作资料"));
    if (!firstDraft || !api || !offer || !fair || !personal || !work.isValid()
        || !store.addFile(firstDraft, QStringLiteral("风景.png"), landscapePng())
        || !store.addFile(firstDraft, QStringLiteral("晚霞.jpg"), sunsetPicture("JPG"))
        || !store.addFolder(demo.id, personal, QStringLiteral("合同")))
        return false;

    struct Share
    {
        qint64 sharerId;
        bool isFolder;
        qint64 itemId;
        qint64 recipientId;
        QDateTime when;
    };
    const QDateTime now = QDateTime::currentDateTime();
    const QList<Share> shares{
        {lisi.id, true, designs, demo.id, now.addDays(-6)},
        {lisi.id, false, api, demo.id, now.addDays(-1)},
        {wang.id, false, offer, demo.id, now.addDays(-1)},
        {wang.id, false, fair, demo.id, now},
        {demo.id, true, work.id, lisi.id, now},
        {demo.id, true, work.id, marked, now},
    };
    for (const Share &share : shares) {
        const QString when = share.when.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        const DevFile file = store.file(share.itemId);
        const QString name = share.isFolder ? store.folder(share.itemId).name : file.name;
        const QString verb = share.isFolder ? QStringLiteral("共享了文件夹") : QStringLiteral("共享了文件");
        const DevDynamicObject object =
            DevDynamicObject::shareItem(share.isFolder, share.itemId, name, share.isFolder ? 0 : file.size, share.recipientId);
        if (!store.shareItem(share.itemId, share.isFolder, share.recipientId, share.sharerId, when)
            || !store.addDynamic(store.user(share.sharerId).companyId, 0, share.sharerId, verb + QLatin1Char(' ') + name,
                                 object, when))
            return false;
    }
    return true;
}

// A chat to search the history of: demo and 王五 over four days of last week (today − 6 to
// today − 3, nine messages a day from 09:00, 20 minutes apart, read). Among plain numbered
// texts: emoticon codes, runs of blanks, a line break, markup, a "file:" text and a web
// link; 13 texts on 预算, so a search for it has two pages; 王五's "/再见" last. 王五 sends a
// file, a folder and an item deleted since in one message, a name with a comma, a file demo
// may only download and one he may copy and edit; demo sends a file of his own.
bool seedChatHistory(DevServerStore &store)
{
    using namespace DemoAccounts;
    const qint64 demo = QByteArray(DemoUserId).toLongLong();
    const qint64 wang = QByteArray(MultiUserIdMain).toLongLong();
    const qint64 wangDisk = store.user(wang).syncDiskId;
    // A folder whose demo steps were counted back runs this step again: what is there stays.
    if (store.childFolder(wangDisk, QStringLiteral("预算资料")).isValid())
        return true;
    const qint64 folder = store.addFolder(wang, wangDisk, QStringLiteral("预算资料"));
    const qint64 sheet = store.addFile(wangDisk, QStringLiteral("季度预算.xlsx"), QByteArray("PK\x03\x04 budget"));
    const qint64 comma = store.addFile(wangDisk, QStringLiteral("预算,第二版.xlsx"), QByteArray("PK\x03\x04 second"));
    const qint64 readOnly = store.addFile(wangDisk, QStringLiteral("合同.pdf"), QByteArray("%PDF-1.4\n%%EOF\n"));
    const qint64 editable = store.addFile(wangDisk, QStringLiteral("报价.docx"), QByteArray("PK\x03\x04 offer"));
    const qint64 gone = store.addFile(wangDisk, QStringLiteral("旧预算.xlsx"), QByteArray("PK\x03\x04 old"));
    const qint64 own = store.fileInFolder(store.childFolder(store.user(demo).syncDiskId, QStringLiteral("工作资料")).id,
                                          QStringLiteral("项目计划.txt"))
                           .id;
    if (!folder || !sheet || !comma || !readOnly || !editable || !gone || !own
        || !store.addFile(folder, QStringLiteral("明细.txt"), QStringLiteral("预算明细\n").toUtf8())
        || !store.removeFile(gone))
        return false;
    struct Message
    {
        bool fromDemo;
        QString text; // after "第N条：", or the whole content when it starts with "="
        QList<DevChatAttachment> attachments;
    };
    const auto budget = [](int n) { return QStringLiteral("预算第%1版").arg(n); };
    const QList<Message> messages{
        {false, QStringLiteral("=早/微笑/微笑"), {}},
        {true, QStringLiteral("=abc/饭def"), {}},
        {false, budget(1), {}},
        {true, QStringLiteral("=两个  空格  之间"), {}},
        {false, budget(2), {}},
        {true, QStringLiteral("=第一行\n第二行"), {}},
        {false, QStringLiteral("=<b>这不是粗体</b> & <i>斜体</i>"), {}},
        {true, budget(3), {}},
        {false, QStringLiteral("=file:///etc/passwd 不是链接"), {}},
        {true, QStringLiteral("=文档在 https://example.com/doc?a=1&b=2 里"), {}},
        {false, budget(4), {}},
        {true, QStringLiteral("收到"), {}},
        {false, QStringLiteral("季度的资料都在这里"), {{sheet, false, false}, {folder, true, false}, {gone, false, false}}},
        {true, budget(5), {}},
        {false, QStringLiteral("改过的表"), {{comma, false, false}}},
        {true, budget(6), {}},
        {false, QStringLiteral("好的"), {}},
        {true, QStringLiteral("我的计划"), {{own, false, false}}},
        {false, budget(7), {}},
        {true, QStringLiteral("看到了"), {}},
        {false, QStringLiteral("只能下载的合同"), {{readOnly, false, false}}},
        {true, budget(8), {}},
        {false, QStringLiteral("请帮忙改一下报价"), {{editable, false, false}}},
        {true, budget(9), {}},
        {false, QStringLiteral("明白"), {}},
        {true, budget(10), {}},
        {false, QStringLiteral("没问题"), {}},
        {true, budget(11), {}},
        {false, QStringLiteral("可以"), {}},
        {true, budget(12), {}},
        {false, QStringLiteral("周五前给你"), {}},
        {true, budget(13), {}},
        {false, QStringLiteral("辛苦了"), {}},
        {true, QStringLiteral("下周见"), {}},
        {false, QStringLiteral("=/再见"), {}},
    };
    const QDate firstDay = QDate::currentDate().addDays(-6);
    for (int k = 0; k < messages.size(); ++k) {
        const Message &message = messages.at(k);
        DevChatPost post;
        post.senderId = message.fromDemo ? demo : wang;
        post.partnerId = message.fromDemo ? wang : demo;
        post.content = message.text.startsWith(QLatin1Char('=')) ? message.text.mid(1)
                                                                  : QStringLiteral("第%1条：%2").arg(k + 1).arg(message.text);
        post.createTime = QDateTime(firstDay.addDays(k / 9), QTime(9, 0).addSecs(20 * 60 * (k % 9)))
                              .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        post.readByRecipients = true;
        post.attachments = message.attachments;
        if (!store.addChatMessage(post))
            return false;
    }
    return store.setChatAttachmentCodes(demo, readOnly, false, 0, QStringList{ItemRight::FileDownload}) > 0
        && store.setChatAttachmentCodes(demo, editable, false, 0, QStringList{ItemRight::FileDump, ItemRight::FileEdit}) > 0;
}

// Folders sent in chats, for the chat's received-folder browser and its cloud-file picker:
// 张伟 sent demo 项目资料 (图片 with a picture and 原图 below it, 方案.DOCX, 归档.zip and the
// empty 空) in their one-to-one chat; lisi sent 讨论资料 of his own disk into 市场讨论组 and the
// circle's 设计稿 into 产品部's discussion (step 10); demo sent 张伟 his folder 2026 项目 (step
// 4). Dated two days ago and read, so the other chats keep their pages, boxes and order.
// demo's own disk (steps 4 and 9) already holds nested folders with pictures beside the sync
// disk's root.
bool seedChatFiles(DevServerStore &store)
{
    using namespace DemoAccounts;
    const DevUser demo = store.user(QByteArray(DemoUserId).toLongLong());
    const DevUser lisi = store.user(QByteArray(ColleagueUserId).toLongLong());
    const DevUser zhang = store.user(QByteArray(ChatFilesPartnerId).toLongLong());
    // A folder whose demo steps were counted back runs this step again: what is there stays.
    if (!zhang.isValid() || store.childFolder(zhang.syncDiskId, QString::fromUtf8(ChatFolderReceived)).isValid())
        return zhang.isValid();
    const qint64 market = store.discussionNamed(lisi.companyId, QString::fromUtf8(MarketDiscussionName));
    const qint64 organisation = store.discussionNamed(lisi.companyId, QString::fromUtf8(OrganisationDiscussionName));
    const qint64 circleId = store.discussion(organisation).circleId;
    const DevFolder designs = store.childFolder(store.circle(circleId).rootFolderId, QStringLiteral("设计稿"));
    const qint64 received = store.addFolder(zhang.id, zhang.syncDiskId, QString::fromUtf8(ChatFolderReceived));
    const qint64 pictures = received ? store.addFolder(zhang.id, received, QStringLiteral("图片")) : 0;
    const qint64 originals = pictures ? store.addFolder(zhang.id, pictures, QStringLiteral("原图")) : 0;
    const qint64 discussed = store.addFolder(lisi.id, lisi.syncDiskId, QString::fromUtf8(ChatFolderInDiscussion));
    const qint64 sketches = discussed ? store.addFolder(lisi.id, discussed, QStringLiteral("草图")) : 0;
    const DevFolder work = store.childFolder(demo.syncDiskId, QStringLiteral("工作资料"));
    const DevFolder project = store.childFolder(work.id, QStringLiteral("2026 项目"));
    if (!market || !designs.isValid() || !originals || !sketches || !project.isValid()
        || !store.addFolder(zhang.id, received, QStringLiteral("空"))
        || !store.addFile(pictures, QStringLiteral("风景.png"), landscapePng())
        || !store.addFile(originals, QStringLiteral("晚霞.jpg"), sunsetPicture("JPG"))
        || !store.addFile(received, QStringLiteral("方案.DOCX"), QStringLiteral("项目方案\n").toUtf8())
        || !store.addFile(received, QStringLiteral("归档.zip"), QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'))
        || !store.addFile(sketches, QStringLiteral("草图一.png"), whiteboardPng())
        || !store.addFile(discussed, QStringLiteral("会议纪要.docx"), QStringLiteral("讨论纪要\n").toUtf8()))
        return false;

    const QDateTime sent(QDate::currentDate().addDays(-2), QTime(10, 0));
    struct Message
    {
        qint64 senderId;
        qint64 partnerId;
        qint64 discussionId;
        QString content;
        DevChatAttachment folder;
    };
    const QList<Message> messages{
        {zhang.id, demo.id, 0, QStringLiteral("项目资料都在这里"), {received, true, false}},
        {lisi.id, 0, market, QStringLiteral("讨论要用的资料"), {discussed, true, false}},
        {lisi.id, 0, organisation, QStringLiteral("圈子里的设计稿"), {designs.id, true, true}},
        {demo.id, zhang.id, 0, QStringLiteral("这是我们的项目文件夹"), {project.id, true, false}},
    };
    for (int i = 0; i < messages.size(); ++i) {
        const Message &message = messages.at(i);
        DevChatPost post;
        post.senderId = message.senderId;
        post.partnerId = message.partnerId;
        post.discussionId = message.discussionId;
        post.content = message.content;
        post.createTime = sent.addSecs(300 * i).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        post.readByRecipients = true;
        post.attachments.append(message.folder);
        if (!store.addChatMessage(post))
            return false;
    }
    return true;
}

// The demo grows by steps, like the schema: a data folder kept by scripts/run from an earlier
// run gains the steps it lacks, once. Folders seeded before the steps were counted hold step 1.
const char *const kDemoStepKey = "demo_step";

} // namespace

bool DemoSeeder::seed(DevServerStore &store)
{
    const QList<std::function<bool(DevServerStore &)>> steps{
        [](DevServerStore &s) {
            return seedCompanies(s) && seedPeople(s) && seedDemoDisk(s) && seedNotices(s) && seedBoxMessages(s);
        },
        seedCircles, // 2: circles of both kinds, pictures, a folder of 250 entries, recycle bins
        seedActivity, // 3: the circles' activity and shares, a file with versions, a text to preview
        seedMainWindowDisk, // 4: pictures at the top and in 照片, a document, a file without extension and a path three folders deep
        seedConversations, // 5: a two-day chat of demo and lisi, the members of 产品讨论组 (赵六 left it)
        seedShareContacts, // 6: departments two levels deep, about 30 colleagues (Beta, alpha, Gamma among them), a second group circle, demo's friends
        seedChatAttachments, // 7: 赵六's chat with demo, with attachments of every kind
        seedOutChains, // 8: demo's external links: a folder for good, a file for thirty days, an expired one
        seedSharePages, // 9: shares to demo from lisi and 王五 over three dates, pictures among them, a folder tree; demo's second top folder 个人资料 beside the sync disk; demo's shares with lisi
        seedDiscussions, // 10: 市场讨论组 of lisi, the discussions of 项目组 (a group circle) and 产品部 (an organisation circle); 钱七, markup in name and signature
        seedChatHistory, // 11: demo and 王五's chat over four days, for the history: emoticons, markup, 预算 hits, attachments
        seedChatFiles, // 12: folders sent in chats: 张伟 to demo (one-to-one), lisi into 市场讨论组 and (a circle's) into 产品部's discussion, demo to 张伟
    };
    const QString stepKey = QString::fromLatin1(kDemoStepKey);
    const int done = store.setting(stepKey, store.hasAccounts() ? QStringLiteral("1") : QStringLiteral("0")).toInt();
    for (int step = done + 1; step <= steps.size(); ++step) {
        const bool seeded = store.transaction([&] {
            return steps.at(step - 1)(store) && store.setSetting(stepKey, QString::number(step));
        });
        if (!seeded) {
            qCritical() << "demo step" << step << "failed";
            return false;
        }
        qDebug() << "seeded demo step" << step;
    }
    return true;
}
