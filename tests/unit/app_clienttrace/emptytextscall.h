#ifndef EMPTYTEXTSCALL_H
#define EMPTYTEXTSCALL_H

class QvoServiceData;

// A recorded Write call whose request and response hold null and empty
// texts and byte strings of every kind: alone, in arrays, inside
// LocalizedText and QualifiedName, as NodeId identifiers and in the headers.
QvoServiceData* newEmptyTextsWriteCall();

#endif // EMPTYTEXTSCALL_H
