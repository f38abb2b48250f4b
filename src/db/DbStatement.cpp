/*
 * Runs SQL on a connection's SQLite handle and hands the rows out as Qt values. Control goes
 * through prepare, bind, exec and next to the column readers; run joins the first three, and
 * execDirect bypasses the cache. exec already takes the first step, so next hands that row out
 * before it steps further. The flags for the pending row, the current row and a stepped statement
 * mirror SQLite's own state, so finish and release clear them together with it. Bound texts and
 * blobs stay in this object's buffers, which must outlive their use by the statement.
 */
#include "DbStatement.h"

#include "DbConnection.h"
#include "DbStatementCache.h"

#include <QtGlobal>
#include <QDateTime>
#include <QDebug>
#include <QSqlError>

#include <sqlite3.h>

namespace {

// The width of the quint64 mask in _bound. A placeholder with a higher index is still bound, but
// exec does not check that it was.
constexpr int kTrackedPlaceholders = 64;

// SQLite numbers placeholders from 1, so index 1 is bit 0 and index 3 gives 4. Past 64 the result
// is 0, as a shift by the full width or more is undefined.
quint64 placeholderBit(int index)
{
    return index <= kTrackedPlaceholders ? quint64(1) << (index - 1) : 0;
}

quint64 allPlaceholders(int count)
{
    // Three placeholders give 8 - 1 = 7, the three lowest bits; none gives 0. A full 64 needs its
    // own branch because shifting a 64-bit value by 64 is undefined.
    const int tracked = qMin(count, kTrackedPlaceholders);
    return tracked == kTrackedPlaceholders ? ~quint64(0) : (quint64(1) << tracked) - 1;
}

// As Qt's SQLite driver binds a value, so that rows read the same whichever wrote them.
// Texts go in as UTF-8, the database's own encoding, from buffers that texts keeps until the
// statement lets go of its values.
int bindValue(sqlite3_stmt *statement, int index, const QVariant &value, std::vector<QByteArray> &texts)
{
    const auto bindText = [&](const QString &text) {
        // SQLITE_STATIC makes SQLite keep the pointer instead of copying. When the vector grows it
        // moves the QByteArray objects, not their heap data, so pointers bound earlier stay valid.
        texts.push_back(text.toUtf8());
        return sqlite3_bind_text(statement, index, texts.back().constData(), texts.back().size(), SQLITE_STATIC);
    };
    // Comes before the type switch, or a null of type Int would be stored as 0 instead of NULL.
    if (value.isNull())
        return sqlite3_bind_null(statement, index);
    switch (value.userType()) {
    case QMetaType::QByteArray:
        texts.push_back(value.toByteArray());
        return sqlite3_bind_blob(statement, index, texts.back().constData(), texts.back().size(), SQLITE_STATIC);
    case QMetaType::Int:
    case QMetaType::Bool:
        return sqlite3_bind_int(statement, index, value.toInt());
    case QMetaType::Double:
        return sqlite3_bind_double(statement, index, value.toDouble());
    // Unsigned values go in as 64 bits: 3000000000 does not fit a signed 32-bit int.
    case QMetaType::UInt:
    case QMetaType::LongLong:
        return sqlite3_bind_int64(statement, index, value.toLongLong());
    case QMetaType::QDateTime:
        return bindText(value.toDateTime().toString(Qt::ISODateWithMs));
    case QMetaType::QTime:
        return bindText(value.toTime().toString(QStringLiteral("hh:mm:ss.zzz")));
    case QMetaType::QString:
        return bindText(*static_cast<const QString *>(value.constData()));
    default:
        return bindText(value.toString());
    }
}

QString columnText(sqlite3_stmt *statement, int index)
{
    // The text is fetched before its byte count, since that call may convert the value and change
    // the count. An SQL NULL gives a null pointer and so a null string; an empty text gives an
    // empty string that is not null.
    const auto *utf8 = reinterpret_cast<const char *>(sqlite3_column_text(statement, index));
    return utf8 ? QString::fromUtf8(utf8, sqlite3_column_bytes(statement, index)) : QString();
}

} // namespace

DbStatement::DbStatement(const QSqlDatabase &database, const char *owner, const char *method,
                         bool quietWhenUnavailable)
    : _database(database)
    , _owner(owner)
    , _method(method)
    , _quietWhenUnavailable(quietWhenUnavailable)
{
}

// The cache is only pointed to and is used again by the destructor, so it must outlive this
// object.
DbStatement::DbStatement(const QSqlDatabase &database, DbStatementCache *cache, const char *owner,
                         const char *method, bool quietWhenUnavailable)
    : _database(database)
    , _cache(cache)
    , _owner(owner)
    , _method(method)
    , _quietWhenUnavailable(quietWhenUnavailable)
{
}

DbStatement::~DbStatement()
{
    release();
}

void DbStatement::release()
{
    _firstRowPending = false;
    _onRow = false;
    _stepped = false;
    _bound = 0;
    if (!_statement)
        return;
    // _cachedText is set only for a statement that came from the cache or was compiled for it, so
    // _cache is not null in the other branch.
    if (_cachedText.isEmpty())
        sqlite3_finalize(_statement);
    else
        _cache->give(_cachedText, _statement);
    _statement = nullptr;
    _cachedText.clear();
    // The statement no longer points into them.
    _boundTexts.clear();
}

// The handle is looked up once and then kept, but whether the connection is open is asked at every
// call.
bool DbStatement::usable(int line)
{
    if (_database.isValid() && _database.isOpen()) {
        if (!_handle)
            _handle = DbConnection::handleOf(_database);
        if (_handle)
            return true;
    }
    if (!_quietWhenUnavailable) {
        const QString reason = _database.isValid() ? _database.lastError().text()
                                                   : QStringLiteral("no database connection");
        logError(reason.trimmed().isEmpty() ? QStringLiteral("database is not open") : reason, line);
    }
    return false;
}

bool DbStatement::compile(const QString &text, bool keepInCache, int line)
{
    const QByteArray utf8 = text.toUtf8();
    const char *tail = nullptr;
    // The size counts the terminating zero, which spares SQLite a copy of the text. The persistent
    // flag tells it that the statement will be kept for long.
    const int result = sqlite3_prepare_v3(_handle, utf8.constData(), utf8.size() + 1,
                                          keepInCache ? SQLITE_PREPARE_PERSISTENT : 0, &_statement, &tail);
    if (result != SQLITE_OK) {
        logError(failure("Unable to execute statement"), line);
        sqlite3_finalize(_statement);
        _statement = nullptr;
        return false;
    }
    // One statement per text: what follows the first would silently not run.
    if (tail && !QByteArray(tail).trimmed().isEmpty()) {
        logError(QStringLiteral("Unable to execute multiple statements at a time"), line);
        sqlite3_finalize(_statement);
        _statement = nullptr;
        return false;
    }
    if (!_statement) {
        // A text of only spaces or comments: nothing to run.
        logError(QStringLiteral("Unable to execute statement: the text holds no statement"), line);
        return false;
    }
    if (keepInCache)
        _cachedText = text;
    return true;
}

bool DbStatement::prepare(const QString &text, int line)
{
    if (!usable(line))
        return false;
    // Giving the old statement back first lets a repeated prepare of the same text take it out
    // again. It also empties _bound, in step with the cache clearing the bindings: every
    // placeholder needs a value again.
    release();
    if (_cache) {
        _statement = _cache->take(text);
        if (_statement) {
            _cachedText = text;
            return true;
        }
    }
    return compile(text, _cache != nullptr, line);
}

void DbStatement::bind(const QString &placeholder, const QVariant &value)
{
    if (!_statement)
        return;
    // SQLite takes values only before the first step: a statement run before (a loop that
    // binds and runs again) starts over, keeping the values it had.
    if (_stepped)
        finish();
    // A name the text does not use is left out, as Qt's driver does. Names are ASCII.
    char name[64];
    // The name, its colon included, needs room for the terminating zero, so at most 63 characters
    // fit.
    if (placeholder.size() >= int(sizeof name))
        return;
    for (int i = 0; i < placeholder.size(); ++i)
        name[i] = placeholder.at(i).toLatin1();
    name[placeholder.size()] = '\0';
    const int index = sqlite3_bind_parameter_index(_statement, name);
    if (index <= 0)
        return;
    if (bindValue(_statement, index, value, _boundTexts) == SQLITE_OK)
        _bound |= placeholderBit(index);
}

bool DbStatement::exec(int line)
{
    if (!usable(line))
        return false;
    if (!_statement) {
        logError(QStringLiteral("no statement was prepared"), line);
        return false;
    }
    finish();
    const int placeholders = sqlite3_bind_parameter_count(_statement);
    // SQLite would run an unbound placeholder as NULL, so this stops the statement instead. With
    // two placeholders the mask is 3; if only the first was bound, 1 & 3 is 1 and the call fails.
    if ((_bound & allPlaceholders(placeholders)) != allPlaceholders(placeholders)) {
        logError(QStringLiteral("Parameter count mismatch"), line);
        return false;
    }
    // Set before the step so that finish also resets a statement whose step failed.
    _stepped = true;
    const int result = sqlite3_step(_statement);
    if (result == SQLITE_ROW) {
        _firstRowPending = true;
        return true;
    }
    // A write without result rows, or a query that found none, ends here. No row is pending, so
    // next answers false.
    if (result == SQLITE_DONE)
        return true;
    logError(failure("Unable to fetch row"), line);
    finish();
    return false;
}

bool DbStatement::run(const QString &text, const Bindings &bindings, int line)
{
    if (!prepare(text, line))
        return false;
    for (const Binding &binding : bindings)
        bind(binding.first, binding.second);
    return exec(line);
}

bool DbStatement::runOnExistingRow(const QString &text, const Bindings &bindings, int line)
{
    if (!run(text, bindings, line))
        return false;
    // The count belongs to the connection's latest INSERT, UPDATE or DELETE, so text must be such
    // a write; after a SELECT it would be an older statement's. A row updated to the values it
    // already had still counts.
    if (sqlite3_changes(_handle) > 0)
        return true;
    QMessageLogger(__FILE__, line, functionName().constData()).info().noquote() << "no row matched; nothing was changed";
    return false;
}

bool DbStatement::execDirect(const QString &text, int line)
{
    if (!usable(line))
        return false;
    release();
    // Unprepared texts (schema changes, pragmas) are not kept.
    if (!compile(text, false, line))
        return false;
    return exec(line);
}

bool DbStatement::next()
{
    if (!_statement) {
        _onRow = false;
        return false;
    }
    if (std::exchange(_firstRowPending, false)) {
        _onRow = true;
        return true;
    }
    // Once the rows have ended, no further step is made: SQLite would start the statement over and
    // return the first row again.
    if (!_onRow)
        return false;
    const int result = sqlite3_step(_statement);
    _onRow = result == SQLITE_ROW;
    if (!_onRow && result != SQLITE_DONE)
        logError(failure("Unable to fetch row"), __LINE__);
    return _onRow;
}

// Guards the column readers, as SQLite leaves a read without a current row or outside the columns
// undefined. finish and release clear _onRow, so a true _onRow implies a statement.
bool DbStatement::onRow(int index) const
{
    return _onRow && index >= 0 && index < sqlite3_column_count(_statement);
}

QVariant DbStatement::value(int index) const
{
    if (!onRow(index))
        return QVariant();
    switch (sqlite3_column_type(_statement, index)) {
    case SQLITE_INTEGER:
        return qint64(sqlite3_column_int64(_statement, index));
    case SQLITE_FLOAT:
        return sqlite3_column_double(_statement, index);
    case SQLITE_NULL:
        return QVariant(QVariant::String);
    case SQLITE_BLOB:
        // Copies the bytes, because SQLite's pointer is good only until the next step or reset.
        return QByteArray(static_cast<const char *>(sqlite3_column_blob(_statement, index)),
                          sqlite3_column_bytes(_statement, index));
    default:
        return columnText(_statement, index);
    }
}

QString DbStatement::text(int index) const
{
    if (!onRow(index))
        return QString();
    switch (sqlite3_column_type(_statement, index)) {
    case SQLITE_NULL:
        return QString();
    // These go through QVariant so that the text equals value(index).toString(); SQLite may format
    // a floating-point number differently.
    case SQLITE_FLOAT:
    case SQLITE_BLOB:
        return value(index).toString();
    default:
        return columnText(_statement, index);
    }
}

qint64 DbStatement::toInt64(int index) const
{
    // No row, a bad index and NULL all read as 0; isNull tells a NULL from a stored 0.
    if (!onRow(index))
        return 0;
    switch (sqlite3_column_type(_statement, index)) {
    case SQLITE_INTEGER:
        return sqlite3_column_int64(_statement, index);
    case SQLITE_NULL:
        return 0;
    default:
        return value(index).toLongLong();
    }
}

bool DbStatement::isNull(int index) const
{
    return !onRow(index) || sqlite3_column_type(_statement, index) == SQLITE_NULL;
}

// Reset keeps the bound values, so exec can run the statement again without new ones.
void DbStatement::finish()
{
    _firstRowPending = false;
    _onRow = false;
    if (_statement && std::exchange(_stepped, false))
        sqlite3_reset(_statement);
}

// Must be called before another SQLite call on the handle replaces the message.
QString DbStatement::failure(const char *doing) const
{
    return QString::fromUtf8(sqlite3_errmsg(_handle)) + QLatin1Char(' ') + QLatin1String(doing);
}

void DbStatement::logError(const QString &errorText, int line) const
{
    QMessageLogger(__FILE__, line, functionName().constData()).critical().noquote() << errorText;
}

QByteArray DbStatement::functionName() const
{
    return QByteArray(_owner) + "::" + _method;
}

bool DbStatement::hasColumn(const QString &tableName, const QString &columnName, int line)
{
    if (!run(QStringLiteral("SELECT name FROM pragma_table_info(:table)"), {{QStringLiteral(":table"), tableName}},
             line))
        return false;
    while (next()) {
        if (text(0).compare(columnName, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool DbStatement::addColumn(const QString &tableName, const QString &columnName, bool asText, int defaultValue,
                            int line)
{
    // Identifiers cannot be bound, so the names become part of the SQL. Table "t", column "n" and
    // default 0 give "ALTER TABLE t ADD n INTEGER DEFAULT 0"; for a text column defaultValue is
    // ignored and existing rows read NULL.
    QString statementText = QStringLiteral("ALTER TABLE %1 ADD ").arg(tableName);
    statementText += asText ? QStringLiteral("%1 TEXT").arg(columnName)
                            : QStringLiteral("%1 INTEGER DEFAULT %2").arg(columnName).arg(defaultValue);
    return execDirect(statementText, line);
}
