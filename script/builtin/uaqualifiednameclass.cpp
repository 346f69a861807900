/*
 * Registers the script type and its by-value meta-type under their names.
 */
#include "uaqualifiednameclass.h"

void UaQualifiedNameClass::registerObjectType(QScriptEngine* engine)
{
    registerScriptType(engine, "UaQualifiedName", &construct);
    qRegisterMetaType<UaQualifiedNameClass>("UaQualifiedNameClass");
}
