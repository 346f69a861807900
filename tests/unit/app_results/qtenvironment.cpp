#include <QApplication>

#include <gtest/gtest.h>

namespace
{
// Nodes make icons and the view test shows a real tree view, so every test
// of this area runs inside one QApplication.
class QtEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        m_pApplication = new QApplication(m_argc, m_argv);
    }
    void TearDown() override
    {
        delete m_pApplication;
        m_pApplication = nullptr;
    }

private:
    int m_argc = 1;
    char m_name[18] = "app_results_tests";
    char* m_argv[2] = {m_name, nullptr};
    QApplication* m_pApplication = nullptr;
};

::testing::Environment* const s_environment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);
} // namespace
