/*
 * Provides registry keys on top of a RegistryStore kept in an INI file. The constructor turns root
 * and sub-key into a group path and keeps it only when the key exists or could be made; setters
 * and queries check that path first and open the store anew. Values are text with a type prefix,
 * "sz:" or "dword:", which the setters add and queryStringValue() strips. The one-shot readers
 * open a key for reading, query it and convert the status.
 */
#include "CRegistry.h"

#include "AppSettings.h"
#include "RegistryStore.h"

#include <QDebug>
#include <QFileInfo>

#include <stdexcept>

namespace {

QString rootName(HKEY root)
{
    switch (root) {
    case HKEY_CLASSES_ROOT: return QStringLiteral("HKEY_CLASSES_ROOT");
    case HKEY_CURRENT_USER: return QStringLiteral("HKEY_CURRENT_USER");
    case HKEY_LOCAL_MACHINE: return QStringLiteral("HKEY_LOCAL_MACHINE");
    // The empty name is how the constructor recognises a root it must refuse.
    default: return QString();
    }
}

QString keyGroup(HKEY root, const wchar_t *subKey)
{
    QString path = QString::fromWCharArray(subKey);
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // One pass only shortens a long run: "////" becomes "//", then "/". Afterwards at most one
    // slash is left at either end, so single removals suffice: "\Software\\Vek\" under
    // HKEY_CURRENT_USER ends as "HKEY_CURRENT_USER/Software/Vek".
    while (path.contains(QLatin1String("//")))
        path.replace(QLatin1String("//"), QLatin1String("/"));
    if (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    if (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return rootName(root) + QLatin1Char('/') + path;
}

RegistryStore registryStore()
{
    return RegistryStore(CRegistry::storePath());
}

QString valueName(const wchar_t *name)
{
    // The key's default value has no name; "@" stands for it as in .reg files.
    return name ? QString::fromWCharArray(name) : QStringLiteral("@");
}

long toHResult(long status)
{
    // ERROR_FILE_NOT_FOUND (2) gives 0x80070002. Where long has 64 bits this is a positive number,
    // so callers must test for 0 and not for a negative result.
    return status == ERROR_SUCCESS ? 0 : static_cast<long>(0x80070000UL | (static_cast<unsigned long>(status) & 0xFFFFUL));
}

// The key is opened without create, so reading never adds one. The constructor's exception ends
// here as 0x80070057, and value stays untouched on failure.
long readOnce(HKEY root, const wchar_t *subKey, const wchar_t *valueName, QString &value, bool logFailures)
{
    try {
        CRegistry key(root, subKey, KEY_READ, false);
        if (!key.isOpen()) {
            if (logFailures)
                qDebug() << "RegOpenKeyEx fail";
            return toHResult(ERROR_FILE_NOT_FOUND);
        }
        const long status = key.queryStringValue(value, valueName);
        if (status != ERROR_SUCCESS && logFailures)
            qDebug() << "RegQueryValueEx fail";
        return toHResult(status);
    } catch (const std::invalid_argument &) {
        return toHResult(ERROR_INVALID_PARAMETER);
    }
}

} // namespace

QString CRegistry::storePath()
{
    return QFileInfo(AppSettings().fileName()).absolutePath() + QStringLiteral("/registry.ini");
}

CRegistry::CRegistry(HKEY root, const wchar_t *subKey, unsigned access, bool create)
{
    if (rootName(root).isEmpty())
        throw std::invalid_argument("hRoot is not a valid Registry Key Handle");
    if (!subKey)
        throw std::invalid_argument("pszSubKey is a NULL Pointer");
    const QString group = keyGroup(root, subKey);
    RegistryStore store = registryStore();
    // Returning here leaves _keyPath empty, which is what isOpen() tests.
    if (create ? !store.createKey(group) : !store.keyExists(group))
        return;
    _keyPath = group;
    // The whole mask must match: KEY_READ and KEY_WRITE share the bit 0x20000, so a test for
    // non-zero would make a read-only key writable.
    _writable = (access & KEY_WRITE) == KEY_WRITE;
}

CRegistry::~CRegistry() = default;

long CRegistry::setValue(const wchar_t *name, const QString &encoded)
{
    if (!isOpen())
        return ERROR_INVALID_HANDLE;
    if (!_writable)
        return ERROR_ACCESS_DENIED;
    return registryStore().setValue(_keyPath, ::valueName(name), encoded) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

long CRegistry::setDwordValue(quint32 value, const wchar_t *valueName)
{
    // The number is kept in decimal: 42 is stored as "dword:42".
    return setValue(valueName, QStringLiteral("dword:%1").arg(value));
}

long CRegistry::setStringValue(const wchar_t *value, const wchar_t *valueName)
{
    if (!value)
        return ERROR_INVALID_PARAMETER;
    return setValue(valueName, QStringLiteral("sz:") + QString::fromWCharArray(value));
}

long CRegistry::queryStringValue(QString &value, const wchar_t *valueName, int *type)
{
    if (!isOpen())
        return ERROR_INVALID_HANDLE;
    const RegistryStore store = registryStore();
    // Asked first so that a missing value differs from an empty string. The "::" reaches the
    // helper function, which the parameter of the same name hides.
    if (!store.hasValue(_keyPath, ::valueName(valueName)))
        return ERROR_FILE_NOT_FOUND;
    const QString stored = store.value(_keyPath, ::valueName(valueName)).toString();
    if (stored.startsWith(QLatin1String("sz:"))) {
        value = stored.mid(3);
        if (type)
            *type = REG_SZ;
    } else {
        // Anything without "sz:" counts as a number: "dword:42" gives "42". With no colon
        // indexOf() returns -1, so mid(0) keeps the whole text.
        value = stored.mid(stored.indexOf(QLatin1Char(':')) + 1);
        if (type)
            *type = REG_DWORD;
    }
    return ERROR_SUCCESS;
}

long CRegistry::queryDwordValue(quint32 &value, const wchar_t *valueName)
{
    QString text;
    int type = REG_NONE;
    const long status = queryStringValue(text, valueName, &type);
    if (status != ERROR_SUCCESS)
        return status;
    // A string is refused even when it looks like a number: "sz:42" fails here and value keeps its
    // old content.
    if (type != REG_DWORD)
        return ERROR_INVALID_PARAMETER;
    value = text.toUInt();
    return ERROR_SUCCESS;
}

long readClassesRootRegValue(const wchar_t *subKey, const wchar_t *valueName, QString &value)
{
    return readOnce(HKEY_CLASSES_ROOT, subKey, valueName, value, false);
}

long readLocalMachineRegValue(const wchar_t *subKey, const wchar_t *valueName, QString &value)
{
    return readOnce(HKEY_LOCAL_MACHINE, subKey, valueName, value, false);
}

long readCurrentUserRegValue(const wchar_t *subKey, const wchar_t *valueName, QString &value)
{
    // Unlike the other two readers, this one logs a failed open or query.
    return readOnce(HKEY_CURRENT_USER, subKey, valueName, value, true);
}
