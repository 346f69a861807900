#include "qvocalldetails.h"

#include "qvodetailsnode.h"
#include "qvoservicedata.h"

#include <QCoreApplication>
#include <QObject>

#include <memory>

QvoDetailsNode* qvoCallDetails(const QvoServiceData& call)
{
    auto* root = new QvoDetailsNode();
    const struct
    {
        const QvoMessageData* message;
        const char* name;
    } parts[] = {{call.m_pRequest, "Request"}, {call.m_bResponseRecorded ? call.m_pResponse : nullptr, "Response"}};
    std::unique_ptr<QObject> objects[2];
    for (int i = 0; i < 2; ++i)
        objects[i] = parts[i].message ? parts[i].message->object() : nullptr;
    // Both were read before this: a call that the trace let go of meanwhile
    // (it gave way to newer calls) is said to be gone, not shown in part.
    if (call.m_bLetGo) {
        auto* gone = new QvoDetailsNode(QCoreApplication::translate("QvoCallDetails", "Call"));
        gone->setValue(QCoreApplication::translate("QvoCallDetails",
                                                   "No longer held: the trace let it go to make room for newer calls"));
        root->addChild(gone);
        return root;
    }
    for (int i = 0; i < 2; ++i) {
        if (!objects[i])
            continue;
        auto* node = new QvoDetailsNode(objects[i].get());
        node->setName(QLatin1String(parts[i].name));
        root->addChild(node);
    }
    return root;
}
