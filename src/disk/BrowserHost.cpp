/*
 * Holds one process-wide factory in a function-local static, built on first use, so registering
 * does not depend on static initialisation order; create() calls it with the parent.
 */
#include "BrowserHost.h"

#include <QDebug>

namespace {

BrowserHost::Factory &registeredFactory()
{
    static BrowserHost::Factory factory;
    return factory;
}

} // namespace

void BrowserHost::setFactory(Factory factory)
{
    registeredFactory() = std::move(factory);
}

BrowserHost *BrowserHost::create(QWidget *parent)
{
    const Factory &factory = registeredFactory();
    if (!factory) {
        qWarning() << "the web view is not part of this build: server pages cannot be shown";
        return nullptr;
    }
    return factory(parent);
}
