#pragma once

#include <QString>
#include <QVariant>

// Where registry keys and values live on this platform: an INI file, one group per key
// path ("HKEY_CURRENT_USER/Software/..."), each value under its name.
class RegistryStore
{
public:
    explicit RegistryStore(const QString &filePath);

    bool keyExists(const QString &keyPath) const;
    // Creates the key (empty keys are kept too); false when the file cannot be written.
    bool createKey(const QString &keyPath);
    bool hasValue(const QString &keyPath, const QString &name) const;
    QVariant value(const QString &keyPath, const QString &name) const;
    bool setValue(const QString &keyPath, const QString &name, const QVariant &value);

private:
    QString entry(const QString &keyPath, const QString &name) const;

    QString _filePath;
};
