#ifndef QVOCALLBACKINTERFACE_H
#define QVOCALLBACKINTERFACE_H

class QvoTreeNode;

// Listener of a catalogue node's active state. A data node tells every row
// that shows it; a row tells its model.
class QvoCallbackInterface
{
public:
    virtual ~QvoCallbackInterface() = default;

    // node is the row that reports the change, or null when a data node calls.
    virtual void activeStateChanged(bool active, QvoTreeNode* node) = 0;
};

#endif // QVOCALLBACKINTERFACE_H
