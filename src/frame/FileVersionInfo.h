#pragma once

#include <QMap>
#include <QString>

#include <memory>

// Reads a file's version information. On this platform the only file that carries one is the
// client's own executable, whose values are the version constants the build sets.
class FileVersionInfo
{
public:
    FileVersionInfo();
    ~FileVersionInfo();

    bool load(const QString &path);
    // An empty text when nothing is loaded, the value is missing, or the given language and
    // code page (0: the loaded one) is not the block's.
    QString queryValue(const QString &name, quint32 languageAndCodePage = 0) const;
    QString productVersion() const;
    void clear();

    quint32 languageAndCodePage() const { return _languageAndCodePage; }

private:
    typedef QMap<QString, QString> Block;
    std::unique_ptr<Block> _block;
    quint32 _languageAndCodePage = 0;
};
