#ifndef QVOPEERTEXT_H
#define QVOPEERTEXT_H

#include <QByteArray>
#include <QString>

// The most bytes a text from outside (what a real server or a client says)
// takes in any copy the program keeps: the Trace log, Script Output,
// standard error, the results.
constexpr int MaxPeerTextBytes = 4096;

// A peer's UTF-8 text as the program keeps it: whole when it fits in
// MaxPeerTextBytes, else cut where a character begins and marked as cut,
// the mark included in the bound.
QString qvoPeerText(const QByteArray& utf8);

#endif // QVOPEERTEXT_H
