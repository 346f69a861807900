#ifndef QVOCONFORMANCEUNIT_H
#define QVOCONFORMANCEUNIT_H

#include "qvoabstractprofilenode.h"

class QvoProfile;
class QvoTestCaseNode;

// A conformance unit: its test cases in run order, framed by an optional init
// and cleanup test case, and the profiles that include it. The unit owns its
// test cases; the profiles belong to the project.
class QvoConformanceUnit : public QvoAbstractProfileNode
{
public:
    explicit QvoConformanceUnit(const QString& name);
    ~QvoConformanceUnit() override;

    QIcon icon() const override;

    const QString& description() const { return m_strDescription; }
    void setDescription(const QString& description) { m_strDescription = description; }
    const QString& category() const { return m_strCategory; }
    void setCategory(const QString& category) { m_strCategory = category; }
    const QString& derived() const { return m_strDerived; }
    void setDerived(const QString& derived) { m_strDerived = derived; }
    bool used() const { return m_bUsed; }
    void setUsed(bool used) { m_bUsed = used; }
    // Marks a user-defined unit: deletable, its properties editable.
    bool allowDeleting() const { return m_bAllowDeleting; }
    void setAllowDeleting(bool allow) { m_bAllowDeleting = allow; }

    QvoTestCaseNode* initTestCase() const { return m_pInitTestCase; }
    QvoTestCaseNode* cleanupTestCase() const { return m_pCleanupTestCase; }
    // The previous one is deleted; the unit owns the new one (may be null).
    void setInitTestCase(QvoTestCaseNode* testCase);
    void setCleanupTestCase(QvoTestCaseNode* testCase);

    // The test cases without init and cleanup.
    QList<QvoTestCaseNode*> testCaseList() const { return m_testCases; }
    // Takes the same nodes in a new order; nothing is deleted.
    void setTestCaseList(const QList<QvoTestCaseNode*>& testCases) { m_testCases = testCases; }
    void addTestCase(QvoTestCaseNode* testCase);
    // Removes the node from the list without deleting it.
    void deleteTestCase(QvoTestCaseNode* testCase);
    bool moveUp(QvoTestCaseNode* testCase);
    bool moveDown(QvoTestCaseNode* testCase);
    bool swapNodes(int i, int j);

    const QList<QvoProfile*>& profiles() const { return m_profiles; }
    // Called by QvoProfile::addConformanceUnit so both sides know the inclusion.
    void addProfile(QvoProfile* profile);

private:
    static void replaceOwned(QvoTestCaseNode*& slot, QvoTestCaseNode* testCase);

    QList<QvoProfile*> m_profiles;
    QList<QvoTestCaseNode*> m_testCases;
    QvoTestCaseNode* m_pInitTestCase = nullptr;
    QvoTestCaseNode* m_pCleanupTestCase = nullptr;
    QString m_strCategory;
    QString m_strDescription;
    QString m_strDerived;
    bool m_bUsed = false;
    bool m_bAllowDeleting = false;
};

#endif // QVOCONFORMANCEUNIT_H
