/*
 * Registers the script constructor and the named meta-type for by-value use.
 */
#include "ualocalizedtextclass.h"

void UaLocalizedTextClass::registerObjectType(QScriptEngine* engine)
{
    registerScriptType(engine, "UaLocalizedText", &construct);
    qRegisterMetaType<UaLocalizedTextClass>("UaLocalizedTextClass");
}
