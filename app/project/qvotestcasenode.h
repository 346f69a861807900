#ifndef QVOTESTCASENODE_H
#define QVOTESTCASENODE_H

#include "qvoabstractprofilenode.h"

// One test script of a conformance unit. Its name is the script's file name
// within its folder; its active state selects it for the next run.
class QvoTestCaseNode : public QvoAbstractProfileNode
{
public:
    explicit QvoTestCaseNode(const QString& name);

    QIcon icon() const override;

    const QString& description() const { return m_strDescription; }
    void setDescription(const QString& description) { m_strDescription = description; }
    // Relative to the project's "maintree" folder, parts separated by "/".
    const QString& fileName() const { return m_strFileName; }
    void setFileName(const QString& fileName) { m_strFileName = fileName; }
    // Set by the run loops before the script runs.
    const QString& absoluteFilePath() const { return m_strAbsoluteFilePath; }
    void setAbsoluteFilePath(const QString& path) { m_strAbsoluteFilePath = path; }

private:
    QString m_strDescription;
    QString m_strFileName;
    QString m_strAbsoluteFilePath;
};

#endif // QVOTESTCASENODE_H
