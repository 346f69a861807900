#ifndef QVOPEERTEXT_H
#define QVOPEERTEXT_H

#include <QByteArray>
#include <QString>

// The most bytes a text from outside (what a real server or a client says)
// takes in any copy the program keeps: the Trace log, Script Output,
// standard error, the results.
constexpr int MaxPeerTextBytes = 4096;

// Escaped: the copy a person or a log reads, where no peer may break a line
// or drive a terminal. Every control character but the tab is written as an
// escape: "\n" and "\r" for line feed and carriage return, "\xhh" (two
// lowercase hex digits) for the other C0 controls, DEL and the C1 controls,
// "\uhhhh" (four lowercase hex digits) for the line and paragraph
// separators, the bidirectional controls and the invisible format
// characters (U+061C, U+200B-U+200F, U+2028-U+202E, U+2060-U+2064,
// U+2066-U+2069, U+FEFF), which could make a line read otherwise than it
// holds, and "\\" for the peer's own backslash, so that every escape reads
// one way.
// Verbatim: the copy handed on to a program (the Error message a client
// gets), every character as the peer sent it.
enum class QvoPeerTextForm { Escaped, Verbatim };

// A peer's UTF-8 text as the program keeps it, decoded first (each byte
// that begins no valid character becomes U+FFFD, three bytes of its own)
// and written in the given form: whole when that fits in maxBytes, else cut
// where a character (or its escape) begins and marked with the number of
// the peer's bytes cut, the mark included in the bound.
QString qvoPeerText(const QByteArray& utf8, int maxBytes = MaxPeerTextBytes,
                    QvoPeerTextForm form = QvoPeerTextForm::Escaped);

#endif // QVOPEERTEXT_H
