/*
 * Ties the set-up of QCA to this object's lifetime.
 */
#include "CryptoInitializer.h"

#include <QtCrypto>

CryptoInitializer::CryptoInitializer()
    : _initializer(std::make_unique<QCA::Initializer>())
{
}

CryptoInitializer::~CryptoInitializer() = default;
