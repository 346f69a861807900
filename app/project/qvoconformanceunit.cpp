/*
 * Keeps the ordered test case list and the two single slots beside it. The slot setters share
 * replaceOwned, and both moves end in swapNodes, which holds the range check. The destructor frees
 * the list and both slots but not the profiles, so a node may sit in one place only: held twice,
 * it would be deleted twice.
 */
#include "qvoconformanceunit.h"

#include "qvotestcasenode.h"

QvoConformanceUnit::QvoConformanceUnit(const QString& name)
    : QvoAbstractProfileNode(name)
{
}

QvoConformanceUnit::~QvoConformanceUnit()
{
    qDeleteAll(m_testCases);
    delete m_pInitTestCase;
    delete m_pCleanupTestCase;
}

QIcon QvoConformanceUnit::icon() const
{
    return cachedIcon(QStringLiteral(":/images/folder_yellow.png"));
}

void QvoConformanceUnit::replaceOwned(QvoTestCaseNode*& slot, QvoTestCaseNode* testCase)
{
    // Setting the node the unit already holds must not delete it.
    if (slot == testCase)
        return;
    delete slot;
    slot = testCase;
}

void QvoConformanceUnit::setInitTestCase(QvoTestCaseNode* testCase)
{
    replaceOwned(m_pInitTestCase, testCase);
}

void QvoConformanceUnit::setCleanupTestCase(QvoTestCaseNode* testCase)
{
    replaceOwned(m_pCleanupTestCase, testCase);
}

void QvoConformanceUnit::addTestCase(QvoTestCaseNode* testCase)
{
    m_testCases.append(testCase);
}

// From here on the caller must delete the node, since the destructor no longer reaches it.
void QvoConformanceUnit::deleteTestCase(QvoTestCaseNode* testCase)
{
    m_testCases.removeOne(testCase);
}

bool QvoConformanceUnit::moveUp(QvoTestCaseNode* testCase)
{
    const int i = m_testCases.indexOf(testCase);
    return i > 0 && swapNodes(i, i - 1);
}

bool QvoConformanceUnit::moveDown(QvoTestCaseNode* testCase)
{
    const int i = m_testCases.indexOf(testCase);
    // The last case is refused in swapNodes: with three cases, index 2 would swap with 3, which is
    // out of range.
    return i >= 0 && swapNodes(i, i + 1);
}

bool QvoConformanceUnit::swapNodes(int i, int j)
{
    const int count = m_testCases.size();
    if (i < 0 || j < 0 || i >= count || j >= count)
        return false;
    m_testCases.swapItemsAt(i, j);
    return true;
}

void QvoConformanceUnit::addProfile(QvoProfile* profile)
{
    m_profiles.append(profile);
}
