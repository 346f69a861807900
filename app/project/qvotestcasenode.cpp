#include "qvotestcasenode.h"

QvoTestCaseNode::QvoTestCaseNode(const QString& name)
    : QvoAbstractProfileNode(name)
{
}

// Trees of thousands of test cases share one icon per node instead of
// loading the image for every paint.
QIcon QvoTestCaseNode::icon() const
{
    if (!m_bIconLoaded) {
        m_icon = QIcon(QStringLiteral(":/images/script.png"));
        m_bIconLoaded = true;
    }
    return m_icon;
}
