#include "qvopeertext.h"

#include "opcua_core.h"
#include "opcua_string.h"

#include <QCoreApplication>

namespace
{
QString cutMark(int cut)
{
    return QCoreApplication::translate("QvoPeerText", "… (%1 bytes cut)").arg(cut);
}
} // namespace

QString qvoPeerText(const QByteArray& utf8)
{
    if (utf8.size() <= MaxPeerTextBytes)
        return QString::fromUtf8(utf8);
    // The mark of the most there is to cut is the longest it gets.
    const int room = MaxPeerTextBytes - cutMark(utf8.size()).toUtf8().size();
    const int kept = int(OpcUa_StringA_CutSize(utf8.constData(), OpcUa_UInt32(utf8.size()), OpcUa_UInt32(room)));
    return QString::fromUtf8(utf8.constData(), kept) + cutMark(utf8.size() - kept);
}
