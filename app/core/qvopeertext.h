#ifndef QVOPEERTEXT_H
#define QVOPEERTEXT_H

#include <QByteArray>
#include <QString>

// The most bytes a text from outside (what a real server or a client says)
// takes in any copy the program keeps: the Trace log, Script Output,
// standard error, the results.
constexpr int MaxPeerTextBytes = 4096;

// A peer's UTF-8 text as the program keeps it, decoded first (each byte
// that begins no valid character becomes U+FFFD, three bytes of its own):
// whole when the decoded text fits in maxBytes, else cut where a character
// begins and marked with the number of the peer's bytes cut, the mark
// included in the bound.
QString qvoPeerText(const QByteArray& utf8, int maxBytes = MaxPeerTextBytes);

#endif // QVOPEERTEXT_H
