#ifndef UASCRIPTSUPPORT_H
#define UASCRIPTSUPPORT_H

#include <QScriptEngine>
#include <QScriptValue>
#include <QString>

#include "opcua_builtintypes.h"

class QObject;
class QScriptContext;

// Raises the TypeError a wrapper conversion gives for a script value of the
// wrong kind: the second line of the current backtrace (the first when there
// is only one), nothing added.
void uaThrowTypeError(QScriptEngine* engine);

// A handle handed to a script: the engine owns and deletes it unless it has a
// Qt parent; null gives the script value null.
QScriptValue uaNewScriptObject(QScriptEngine* engine, QObject* handle);

// What a wrapper's script constructor returns. A constructor made with
// newQMetaObject and called with "new" must return an object (anything else
// crashes the engine), so a value that is no object yields the new "this".
QScriptValue uaConstructorResult(QScriptContext* context, const QScriptValue& value);

// Text from the stack: UTF-8 up to the first zero byte; a null C string
// gives a null QString.
QString uaStringFromUa(const OpcUa_String& text);

// Text to the stack as the wrapper holds it: a null text leaves the target a
// null string, an empty one makes it an empty string of length 0, anything
// else an owned UTF-8 copy; so a message read back from the stack or a saved
// trace goes out as it came in. Texts a script sets are held in the form
// their kind sends (uastacktext.h). The target is cleared first.
OpcUa_StatusCode uaStringToUa(const QString& text, OpcUa_String& target);

// Nesting of recursive values on this thread. Values read from a saved
// trace (DataValues in Variants, inner DiagnosticInfos) must not recurse
// without end on a damaged file; values a script made to contain themselves
// (a Variant array holding its own Variant, a body holding its own
// ExtensionObject) must not do so in the walks over them (texts, comparisons,
// copies, saves, conversions to the stack). Constructed on entry of such a
// walk; tooDeep() is true beyond the limit, which no value the stack decodes
// reaches.
class UaNestingDepth
{
public:
    static constexpr int Limit = 100;
    UaNestingDepth();
    ~UaNestingDepth();
    UaNestingDepth(const UaNestingDepth&) = delete;
    UaNestingDepth& operator=(const UaNestingDepth&) = delete;
    bool tooDeep() const;
};
using UaLoadDepth = UaNestingDepth;

#endif // UASCRIPTSUPPORT_H
