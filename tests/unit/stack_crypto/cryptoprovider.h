// A crypto provider record made by the platform's factory and deleted again
// at the end of the scope.
#pragma once

#include "opcua_p_cryptofactory.h"

#include <gtest/gtest.h>

class ScopedCryptoProvider
{
public:
    explicit ScopedCryptoProvider(const char* szPolicyUri)
    {
        EXPECT_EQ(OpcUa_P_CryptoFactory_CreateCryptoProvider(szPolicyUri, &m_provider), OpcUa_Good) << szPolicyUri;
    }
    ~ScopedCryptoProvider() { OpcUa_P_CryptoFactory_DeleteCryptoProvider(&m_provider); }
    ScopedCryptoProvider(const ScopedCryptoProvider&) = delete;
    ScopedCryptoProvider& operator=(const ScopedCryptoProvider&) = delete;

    OpcUa_CryptoProvider* get() { return &m_provider; }
    OpcUa_CryptoProvider* operator->() { return &m_provider; }

private:
    OpcUa_CryptoProvider m_provider = {};
};
