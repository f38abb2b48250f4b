/*
 * Registers the object on construction and withdraws it on destruction.
 */
#include "SessionIgnoreList.h"

SessionIgnoreList::SessionIgnoreList(QObject *parent)
    : QObject(parent)
{
    install(this);
}

SessionIgnoreList::~SessionIgnoreList()
{
    uninstall(this);
}
