#ifndef UASTACKTEXT_H
#define UASTACKTEXT_H

#include <QLatin1String>
#include <QString>

// Texts a script or the program sets, held the way their kind goes to the
// stack. The conversion to the stack (uaStringToUa) keeps null and empty
// apart, so that texts the stack or a saved trace gave go back as they came;
// the setters hold a set text in the one form its kind sends.

// Structure fields and the texts of LocalizedText, QualifiedName and
// DiagnosticInfo: an empty text goes out as a null string.
inline QString uaNullWhenEmpty(const QString& text)
{
    return text.isEmpty() ? QString() : text;
}

// Variant strings, string array elements and NodeId texts: every text goes
// out as a string, a null one as an empty string of length 0.
inline QString uaEmptyWhenNull(const QString& text)
{
    return text.isNull() ? QString(QLatin1String("")) : text;
}

#endif // UASTACKTEXT_H
