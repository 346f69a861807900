// The platform (and with it OpenSSL) runs for the whole test program, as it
// does in the application.
#include "opcua_p_interface.h"

#include <gtest/gtest.h>

namespace {

class CryptoEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { ASSERT_EQ(OpcUa_P_Initialize(&m_pCallTable), OpcUa_Good); }
    void TearDown() override { EXPECT_EQ(OpcUa_P_Clean(&m_pCallTable), OpcUa_Good); }

private:
    OpcUa_Port_CallTable* m_pCallTable = nullptr;
};

const ::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new CryptoEnvironment);

} // namespace
