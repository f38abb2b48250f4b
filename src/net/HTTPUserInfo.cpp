/*
 * Pairs a value with an owner held weakly, reading null once that owner is deleted.
 */
#include "HTTPUserInfo.h"

HTTPUserInfo::HTTPUserInfo(const QVariant &info, QObject *owner)
    : _info(info)
    , _owner(owner)
{
}

HTTPUserInfoSP HTTPUserInfo::create(const QVariant &info, QObject *owner)
{
    return HTTPUserInfoSP::create(info, owner);
}
