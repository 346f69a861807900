#ifndef QVOSTANDARDTESTCASE_H
#define QVOSTANDARDTESTCASE_H

#include "qvoabstracttestcase.h"

// A test case without a script: it only logs that it ran and its name.
class QvoStandardTestCase : public QvoAbstractTestCase
{
    Q_OBJECT

public:
    QvoStandardTestCase(const QvoTestCaseNode* testCaseNode, QvoResultNode* resultNode, QObject* parent);

protected:
    void run() override;
};

#endif // QVOSTANDARDTESTCASE_H
