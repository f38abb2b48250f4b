#include "HTTPRequestDelegate.h"

#include "HTTPRequest.h"

namespace {
// Owners may connect the signals queued or spy on them; both need the argument types known.
void registerSignalTypes()
{
    static const bool registered = [] {
        qRegisterMetaType<HTTPRequestSP>("HTTPRequestSP");
        qRegisterMetaType<HTTPErrorSP>("HTTPErrorSP");
        return true;
    }();
    Q_UNUSED(registered)
}
} // namespace

HTTPRequestDelegate::HTTPRequestDelegate(QObject *parent)
    : QObject(parent)
{
    registerSignalTypes();
}
