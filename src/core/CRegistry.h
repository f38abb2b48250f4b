#pragma once

#include <QString>

// A registry key. Keys and values live in the platform's registry store ("registry.ini" in
// the per-user config folder).
enum HKEY { HKEY_NULL = 0, HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE };

enum RegistryAccess : unsigned { KEY_READ = 0x20019, KEY_WRITE = 0x20006, KEY_ALL_ACCESS = 0xF003F };

enum RegistryStatus : long {
    ERROR_SUCCESS = 0,
    ERROR_FILE_NOT_FOUND = 2,
    ERROR_ACCESS_DENIED = 5,
    ERROR_INVALID_HANDLE = 6,
    ERROR_INVALID_PARAMETER = 87,
};

class CRegistry
{
public:
    // Throws std::invalid_argument for a null root or sub-key. A key that cannot be opened
    // is not reported here: the object then holds no key and later calls return an error.
    CRegistry(HKEY root, const wchar_t *subKey, unsigned access, bool create);
    virtual ~CRegistry();

    long setDwordValue(quint32 value, const wchar_t *valueName);
    long setStringValue(const wchar_t *value, const wchar_t *valueName);
    long queryStringValue(QString &value, const wchar_t *valueName, int *type = nullptr);
    long queryDwordValue(quint32 &value, const wchar_t *valueName);

    bool isOpen() const { return !_keyPath.isEmpty(); }
    static QString storePath();

    enum ValueType { REG_NONE = 0, REG_SZ = 1, REG_DWORD = 4 };

private:
    long setValue(const wchar_t *name, const QString &encoded);

    QString _keyPath;
    bool _writable = false;
};

// One-shot readers; 0 on success, else 0x80070000 combined with the low 16 bits of the error.
long readClassesRootRegValue(const wchar_t *subKey, const wchar_t *valueName, QString &value);
long readLocalMachineRegValue(const wchar_t *subKey, const wchar_t *valueName, QString &value);
long readCurrentUserRegValue(const wchar_t *subKey, const wchar_t *valueName, QString &value);
