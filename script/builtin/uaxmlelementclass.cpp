/*
 * Gives a script engine the name and construct function of XML elements.
 */
#include "uaxmlelementclass.h"

void UaXmlElementClass::registerObjectType(QScriptEngine* engine)
{
    registerScriptType(engine, "UaXmlElement", &construct);
}
