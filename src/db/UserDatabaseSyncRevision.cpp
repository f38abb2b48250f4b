// Table sync_revision: the server revision the snapshot describes.

#include "UserDatabase.h"

#include "DbStatement.h"

#include <QFileInfo>
#include <QSettings>

namespace {

// Where versions before the table kept the revision: the options beside the database.
const QString kOptionsFileName = QStringLiteral("options.ini");
const QString kOptionsRevisionKey = QStringLiteral("app/revision");

} // namespace

int UserDatabase::syncRevision()
{
    DbStatement query = statement(__func__);
    if (!query.execDirect(QStringLiteral("SELECT revision FROM sync_revision WHERE id=1")) || !query.next())
        return 0;
    return query.toInt(0);
}

bool UserDatabase::setSyncRevision(int revision)
{
    DbStatement query = statement(__func__);
    return query.run(QStringLiteral("INSERT INTO sync_revision (id, revision) VALUES (1, :revision) "
                                    "ON CONFLICT(id) DO UPDATE SET revision=excluded.revision"),
                     {{QStringLiteral(":revision"), revision}});
}

bool UserDatabase::takeOverRevisionOfOptions(const char *method)
{
    // Once, when the table is made. A database of a version that kept the revision only in
    // the options and has snapshot rows: that revision described this snapshot, so it stays
    // (starting from 0 would compare the whole disk for nothing). A database without
    // snapshot rows was made anew or emptied: whatever the options say, it starts from 0.
    DbStatement query = statement(method);
    if (!query.execDirect(QStringLiteral("SELECT EXISTS (SELECT 1 FROM last_sync_snapshort)")) || !query.next())
        return false;
    if (!query.toBool(0))
        return true;
    const QString options = QFileInfo(_databasePath).absolutePath() + QLatin1Char('/') + kOptionsFileName;
    const int revision = QSettings(options, QSettings::IniFormat).value(kOptionsRevisionKey, 0).toInt();
    if (revision <= 0)
        return true;
    return query.run(QStringLiteral("INSERT OR REPLACE INTO sync_revision (id, revision) VALUES (1, :revision)"),
                     {{QStringLiteral(":revision"), revision}});
}
