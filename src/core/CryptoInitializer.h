#pragma once

#include <memory>

namespace QCA {
class Initializer;
}

// Keeps the cipher library initialised for as long as it lives; one per process, made by main().
class CryptoInitializer
{
public:
    CryptoInitializer();
    ~CryptoInitializer();
    CryptoInitializer(const CryptoInitializer &) = delete;
    CryptoInitializer &operator=(const CryptoInitializer &) = delete;

private:
    std::unique_ptr<QCA::Initializer> _initializer;
};
