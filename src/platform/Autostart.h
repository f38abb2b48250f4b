#pragma once

#include <QString>

// Start with the desktop session: an XDG autostart entry "<name>.desktop" in the user's
// autostart folder. Disabling keeps the entry but marks it hidden.
class Autostart
{
public:
    static QString entryPath(const QString &name);
    static bool setEnabled(const QString &name, const QString &command, bool enabled);
    // True when the entry exists, is not hidden and starts exactly this command.
    static bool isEnabled(const QString &name, const QString &command);
};
