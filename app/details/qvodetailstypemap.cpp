// The details tree's type map: one creation function per wrapper pointer
// type. The rows of the wrappers are generated in parts
// (tools/gen/gen_detailstypes.py), so that no one unit carries all the
// template instantiations (qvodetailscreators.h).
#include "qvodetailscreators.h"
#include "qvodetailsrows.h"

namespace
{
QvoDetailsNode* createStringNode(const QVariant& value, const QString&)
{
    QvoDetailsNode* node = new QvoDetailsNode();
    const QString* text = value.userType() == qMetaTypeId<QString*>() ? value.value<QString*>() : nullptr;
    if (text)
        node->setValue(*text);
    return node;
}
} // namespace

void QvoDetailsNode::fillMetaTypeIdMap()
{
    if (!ms_mapMetaTypeIds.isEmpty())
        return;
    qvoAddGeneratedDetailsRows();
    QvoDetailsCreators::addRow<QString*>(&createStringNode);
}
