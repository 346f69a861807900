#include "qvocalldetails.h"

#include "qvodetailsnode.h"
#include "qvoservicedata.h"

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
    for (const auto& part : parts) {
        const std::unique_ptr<QObject> object = part.message ? part.message->object() : nullptr;
        if (!object)
            continue;
        auto* node = new QvoDetailsNode(object.get());
        node->setName(QLatin1String(part.name));
        root->addChild(node);
    }
    return root;
}
