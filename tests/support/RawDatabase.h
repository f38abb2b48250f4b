#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QUuid>
#include <QVariant>
#include <QtDebug>

// Direct access to a database file beside the accessor under test: builds fixtures the
// accessor would never write (old schemas, legacy values) and reads back what it stored.
class RawDatabase
{
public:
    explicit RawDatabase(const QString &path)
        : _name(QUuid::createUuid().toString())
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), _name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=30000"));
        db.open();
    }
    ~RawDatabase() { QSqlDatabase::removeDatabase(_name); }
    RawDatabase(const RawDatabase &) = delete;
    RawDatabase &operator=(const RawDatabase &) = delete;

    bool exec(const QString &sql)
    {
        QSqlQuery query(QSqlDatabase::database(_name));
        if (query.exec(sql))
            return true;
        qWarning() << sql << query.lastError().text();
        return false;
    }

    // Every row as its columns joined by "|" (NULL written as "<null>").
    QStringList rows(const QString &sql)
    {
        QStringList result;
        QSqlQuery query(QSqlDatabase::database(_name));
        if (!query.exec(sql)) {
            qWarning() << sql << query.lastError().text();
            return {QStringLiteral("<error>")};
        }
        while (query.next()) {
            QStringList columns;
            for (int i = 0; i < query.record().count(); ++i)
                columns << (query.value(i).isNull() ? QStringLiteral("<null>") : query.value(i).toString());
            result << columns.join(QLatin1Char('|'));
        }
        return result;
    }

    QVariant scalar(const QString &sql)
    {
        const QStringList all = rows(sql);
        return all.isEmpty() ? QVariant() : QVariant(all.first());
    }

private:
    QString _name;
};
