/*
 * Finds the desktop entries that can open a MIME type and turns an entry's command line into a
 * program and its arguments. For a type, the entry files are read into keys, reduced to the shown
 * entries, matched and sorted. The command line stays raw text in DesktopApplication::exec until
 * gAppExecArguments() splits it, so an entry made for a picked program has to be written in the
 * same quoting that this function reads.
 */
#include "DesktopApplications.h"

#include <QCollator>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QMimeDatabase>
#include <QSet>
#include <QStandardPaths>
#include <QTextStream>

#include <algorithm>

namespace {

struct DesktopEntry
{
    DesktopApplication application;
    QStringList mimeTypes;
    // Stays false for an entry that could not be read, since its keys are then empty.
    bool shown = false;
};

// The escapes of a desktop entry's string values: \s \n \t \r and \\.
QString unescapedValue(const QString &value)
{
    QString result;
    result.reserve(value.size());
    for (int i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            result += c;
            continue;
        }
        const QChar next = value.at(++i);
        if (next == QLatin1Char('s'))
            result += QLatin1Char(' ');
        else if (next == QLatin1Char('n'))
            result += QLatin1Char('\n');
        else if (next == QLatin1Char('t'))
            result += QLatin1Char('\t');
        else if (next == QLatin1Char('r'))
            result += QLatin1Char('\r');
        else if (next == QLatin1Char('\\'))
            result += QLatin1Char('\\');
        else
            result += QLatin1Char('\\') + next; // not an escape of strings: the Exec rules read it later
    }
    return result;
}

// The keys of the entry's "[Desktop Entry]" group; localised keys keep their "[locale]".
QHash<QString, QString> desktopEntryKeys(const QString &path)
{
    QHash<QString, QString> keys;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return keys;
    QTextStream in(&file);
    in.setCodec("UTF-8");
    bool inEntryGroup = false;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            // Each header switches the state, so keys of later groups, such as an action's own
            // Name or Exec, are not mixed in.
            inEntryGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const int equals = line.indexOf(QLatin1Char('='));
        // Drops lines without "=" and those with an empty key.
        if (!inEntryGroup || equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed();
        if (!keys.contains(key)) // the first of a repeated key holds
            keys.insert(key, line.mid(equals + 1).trimmed());
    }
    return keys;
}

QString localisedValue(const QHash<QString, QString> &keys, const QString &key)
{
    // The full locale is tried first, then the bare language: for "zh_CN", Name[zh_CN], then
    // Name[zh], then plain Name. A key that is absent altogether gives an empty string.
    const QString locale = QLocale().name(); // "zh_CN"
    for (const QString &candidate : {QStringLiteral("%1[%2]").arg(key, locale),
                                     QStringLiteral("%1[%2]").arg(key, locale.section(QLatin1Char('_'), 0, 0))}) {
        if (keys.contains(candidate))
            return unescapedValue(keys.value(candidate));
    }
    return unescapedValue(keys.value(key));
}

DesktopEntry readEntry(const QString &id, const QString &path)
{
    const QHash<QString, QString> keys = desktopEntryKeys(path);
    DesktopEntry entry;
    // Exec is decoded in two stages: the string escapes here, the quoting later in
    // gAppExecArguments(). Four backslashes in the file become two here, and one inside quotes
    // there.
    entry.application = {id, localisedValue(keys, QStringLiteral("Name")), unescapedValue(keys.value(QStringLiteral("Exec"))),
                         unescapedValue(keys.value(QStringLiteral("Icon")))};
    for (const QString &type : keys.value(QStringLiteral("MimeType")).split(QLatin1Char(';'), Qt::SkipEmptyParts))
        entry.mimeTypes << type.trimmed();
    const auto isTrue = [&keys](const char *key) { return keys.value(QLatin1String(key)) == QLatin1String("true"); };
    // An entry without a command line is left out too, as there would be nothing to start.
    entry.shown = keys.value(QStringLiteral("Type")) == QLatin1String("Application") && !isTrue("Hidden")
        && !isTrue("NoDisplay") && !entry.application.exec.isEmpty();
    return entry;
}

// Every entry of the applications folders by id, the user's folder first: the first entry of
// an id is the one that holds (a hidden one hides those below it).
QList<DesktopEntry> shownEntries()
{
    QList<DesktopEntry> entries;
    QSet<QString> seen;
    for (const QString &folder : QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation)) {
        const QDir root(folder);
        QDirIterator it(folder, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // The id is the path below the folder with dashes for slashes: "kde/viewer.desktop"
            // becomes "kde-viewer.desktop". Files of different folders hide one another by this
            // id.
            const QString id = root.relativeFilePath(path).replace(QLatin1Char('/'), QLatin1Char('-'));
            if (seen.contains(id))
                continue;
            // Recorded before the entry is read, so that a hidden one still blocks the same id in
            // later folders.
            seen.insert(id);
            DesktopEntry entry = readEntry(id, path);
            if (entry.shown)
                entries << entry;
        }
    }
    return entries;
}

void sortByName(QList<DesktopApplication> &applications)
{
    QCollator collator;
    // Stable, so entries of equal name keep the order in which the folders gave them.
    std::stable_sort(applications.begin(), applications.end(),
                     [&collator](const DesktopApplication &a, const DesktopApplication &b) {
                         return collator.compare(a.name, b.name) < 0;
                     });
}

// Appends the field code's expansion; true when it names the file.
bool expandFieldCode(QChar code, const QString &path, QString &argument)
{
    // The expansion is appended to the argument under way, so "--file=%f" with /tmp/x stays one
    // argument, "--file=/tmp/x".
    switch (code.unicode()) {
    case '%':
        argument += QLatin1Char('%');
        return false;
    case 'f':
    case 'F':
    case 'u':
    case 'U':
        argument += path;
        return true;
    default: // %i %c %k and the deprecated codes: nothing to give them
        return false;
    }
}

} // namespace

QList<DesktopApplication> gAppApplicationsFor(const QString &mimeType)
{
    const QMimeDatabase database;
    const QMimeType type = database.mimeTypeForName(mimeType);
    // Both sides are compared by canonical name. A type unknown to the database is compared as
    // given and has no ancestors, so only entries that list it literally match.
    const QString name = type.isValid() ? type.name() : mimeType;
    const QStringList ancestors = type.isValid() ? type.allAncestors() : QStringList();
    QList<DesktopApplication> forType;
    QList<DesktopApplication> forAncestors;
    for (const DesktopEntry &entry : shownEntries()) {
        bool matchesType = false;
        bool matchesAncestor = false;
        for (const QString &listed : entry.mimeTypes) {
            // Entries may list a type by one of its aliases.
            const QMimeType listedType = database.mimeTypeForName(listed);
            const QString canonical = listedType.isValid() ? listedType.name() : listed;
            matchesType |= canonical == name;
            matchesAncestor |= ancestors.contains(canonical);
        }
        // An entry that lists both the type and an ancestor appears once, in the first group.
        if (matchesType)
            forType << entry.application;
        else if (matchesAncestor)
            forAncestors << entry.application;
    }
    // Each group is sorted by itself: one sort over the joined list would mix the ancestors'
    // programs with those of the type.
    sortByName(forType);
    sortByName(forAncestors);
    return forType + forAncestors;
}

DesktopApplication gAppApplicationForProgram(const QString &programPath)
{
    // The reverse of what gAppExecArguments() undoes: characters special inside quotes get a
    // backslash, and "%" is doubled. The path /opt/100%/a"b is written as "/opt/100%%/a\"b" and
    // read back unchanged as one argument.
    QString quoted;
    for (const QChar c : programPath) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        else if (c == QLatin1Char('%'))
            quoted += QLatin1Char('%');
        quoted += c;
    }
    return {QString(), QFileInfo(programPath).fileName(), QStringLiteral("\"%1\" %f").arg(quoted), QString()};
}

// Goes through the line once, building one argument at a time. With the path /tmp/x, the line
// gedit --name="a b" %U gives three arguments: gedit, --name=a b and /tmp/x.
QStringList gAppExecArguments(const QString &exec, const QString &path)
{
    QStringList arguments;
    QString argument;
    bool hasArgument = false; // an argument has begun (it may still be empty: "")
    bool quoted = false;
    bool namesFile = false;
    for (int i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        // Tested before the quoting state, so field codes are expanded inside quotes as well. The
        // path goes in whole and is not scanned again: spaces or quotes in it cannot split the
        // argument. A single "%" at the end of the line is dropped.
        if (c == QLatin1Char('%')) {
            if (i + 1 < exec.size()) {
                const bool file = expandFieldCode(exec.at(++i), path, argument);
                namesFile |= file;
                // A dropped code such as %i does not begin an argument; standing alone between
                // blanks, it leaves no empty one behind.
                hasArgument |= file || exec.at(i) == QLatin1Char('%');
            }
        } else if (quoted) {
            // Inside quotes a backslash escapes only these four characters; before another one it
            // is kept as text. Outside quotes it is an ordinary character.
            if (c == QLatin1Char('\\') && i + 1 < exec.size() && QStringLiteral("\"`$\\").contains(exec.at(i + 1)))
                argument += exec.at(++i);
            else if (c == QLatin1Char('"'))
                quoted = false;
            else
                argument += c;
        } else if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n')) {
            // Without this test, a run of blanks would add empty arguments.
            if (hasArgument)
                arguments << argument;
            argument.clear();
            hasArgument = false;
        } else if (c == QLatin1Char('"')) {
            // Quotes may open in the middle of an argument and join what precedes them. Marking
            // the argument as begun lets "" count as an empty one.
            quoted = true;
            hasArgument = true;
        } else {
            argument += c;
            hasArgument = true;
        }
    }
    // The quote was never closed, so where the last argument ends is unknown; the whole line is
    // refused.
    if (quoted)
        return {};
    if (hasArgument)
        arguments << argument;
    // The first argument is the program, and an empty one, from a line starting with "", names
    // nothing to run.
    if (arguments.isEmpty() || arguments.first().isEmpty())
        return {};
    // The line "gedit" alone becomes gedit and the path.
    if (!namesFile)
        arguments << path;
    return arguments;
}
