#ifndef QVOCALLDETAILS_H
#define QVOCALLDETAILS_H

class QvoDetailsNode;
class QvoServiceData;

// The details tree of a recorded call: a root with a child "Request" and a
// child "Response" for the messages the record holds (a response only once
// it has been handed over). The messages are read back into wrappers for the
// tree and let go of again: the tree keeps none, so the record may go while
// the tree is shown. A call whose messages the trace let go of gets one
// child "Call" that says so instead. The caller owns the root.
QvoDetailsNode* qvoCallDetails(const QvoServiceData& call);

#endif // QVOCALLDETAILS_H
