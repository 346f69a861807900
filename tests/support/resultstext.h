// The text of a saved results file as its messages read. The results break
// a long message after a space once a line passes 120 columns ("&#10;" in
// the file), so a phrase that follows a path, a temporary folder's of any
// length among them, may be broken anywhere; those breaks go, a message's
// own line breaks stay.
#ifndef RESULTSTEXT_H
#define RESULTSTEXT_H

#include <QByteArray>
#include <QString>

namespace kelvo {

inline QString resultsText(const QByteArray& saved)
{
    return QString::fromUtf8(saved).replace(QLatin1String(" &#10;"), QLatin1String(" "));
}

} // namespace kelvo

#endif // RESULTSTEXT_H
