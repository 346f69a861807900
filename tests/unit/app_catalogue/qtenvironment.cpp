#include <QApplication>

#include <gtest/gtest.h>

namespace
{
// Rows read the application palette and icons, so the tests run inside a
// QApplication (offscreen).
class QtEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "app_catalogue_tests";
        static char* argv[] = {name, nullptr};
        m_pApplication = new QApplication(argc, argv);
    }
    void TearDown() override
    {
        delete m_pApplication;
        m_pApplication = nullptr;
    }

private:
    QApplication* m_pApplication = nullptr;
};

::testing::Environment* const s_environment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);
} // namespace
