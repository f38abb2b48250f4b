#include "RegistryStore.h"

#include <QSettings>

namespace {
// Marks a key that exists even while it holds no values.
const QString kKeyMarker = QStringLiteral(".key");
} // namespace

RegistryStore::RegistryStore(const QString &filePath)
    : _filePath(filePath)
{
}

QString RegistryStore::entry(const QString &keyPath, const QString &name) const
{
    // "/" separates groups in the INI file, so it cannot stand inside a value name.
    return keyPath + QLatin1Char('/') + QString(name).replace(QLatin1Char('/'), QLatin1Char('\\'));
}

bool RegistryStore::keyExists(const QString &keyPath) const
{
    return hasValue(keyPath, kKeyMarker);
}

bool RegistryStore::createKey(const QString &keyPath)
{
    return keyExists(keyPath) || setValue(keyPath, kKeyMarker, true);
}

bool RegistryStore::hasValue(const QString &keyPath, const QString &name) const
{
    return QSettings(_filePath, QSettings::IniFormat).contains(entry(keyPath, name));
}

QVariant RegistryStore::value(const QString &keyPath, const QString &name) const
{
    return QSettings(_filePath, QSettings::IniFormat).value(entry(keyPath, name));
}

bool RegistryStore::setValue(const QString &keyPath, const QString &name, const QVariant &value)
{
    QSettings settings(_filePath, QSettings::IniFormat);
    settings.setValue(entry(keyPath, name), value);
    settings.sync();
    return settings.status() == QSettings::NoError;
}
