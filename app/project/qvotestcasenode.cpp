/*
 * Gives a test script's node its icon, fetched through cachedIcon.
 */
#include "qvotestcasenode.h"

QvoTestCaseNode::QvoTestCaseNode(const QString& name)
    : QvoAbstractProfileNode(name)
{
}

QIcon QvoTestCaseNode::icon() const
{
    return cachedIcon(QStringLiteral(":/images/script.png"));
}
