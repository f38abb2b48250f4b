/*
 * Keeps one process-wide factory, which setFactory() replaces and create() calls; registration
 * must come before create() can return an instance.
 */
#include "ContextMenuCommands.h"

#include <QDebug>

namespace {
// Built at first use, so registering during static initialisation works.
ContextMenuCommands::Factory &registered()
{
    static ContextMenuCommands::Factory factory;
    return factory;
}
} // namespace

ContextMenuCommands::~ContextMenuCommands() = default;

void ContextMenuCommands::setFactory(Factory factory)
{
    registered() = std::move(factory);
}

std::unique_ptr<ContextMenuCommands> ContextMenuCommands::create()
{
    const Factory &make = registered();
    if (!make) {
        qInfo() << "the command service is not part of this build";
        return nullptr;
    }
    return make();
}
