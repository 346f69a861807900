#ifndef UAIDENTIFIERTABLE_H
#define UAIDENTIFIERTABLE_H

// One member of the script object "Identifier": the standard's symbolic name
// of a node of namespace 0 and its numeric identifier.
struct UaIdentifierEntry
{
    const char* name;
    int value;
};

// Generated from tools/gen/data/identifier-values.csv, in the order in which
// the members are created.
extern const UaIdentifierEntry g_aUaIdentifiers[];
extern const int g_iUaIdentifierCount;

#endif // UAIDENTIFIERTABLE_H
