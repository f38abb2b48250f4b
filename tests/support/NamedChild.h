#pragma once

#include <QDebug>
#include <QObject>
#include <QString>

// The parent's descendant of type T with this object name. When there is none a warning names
// it, so that a test stopping on the null pointer says which widget it missed.
template <typename T>
T *gTestChild(QObject *parent, const char *name)
{
    T *found = parent->findChild<T *>(QString::fromLatin1(name));
    if (!found)
        qWarning() << "no child" << name;
    return found;
}
