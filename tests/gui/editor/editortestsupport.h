#ifndef EDITORTESTSUPPORT_H
#define EDITORTESTSUPPORT_H

// Shared by the editor tests: an editor on screen (offscreen) with a text,
// and readable forms of what the highlighter leaves in a block.

#include "../window/windowtestsupport.h"
#include "scriptedit.h"

#include <QString>
#include <QTextBlock>

#include <memory>

// A shown, laid-out editor holding text, cursor at the start.
std::unique_ptr<ScriptEdit> makeEditor(const QString& text, const QSize& size = QSize(640, 480));

QTextBlock blockAt(const TextEdit& editor, int number);

// One letter per character of the block: p plain, n number, s string,
// t type name, k keyword, l label, c comment; a directive has the colour of
// a number and shows as n.
QString formatRoles(const ScriptEdit& editor, const QTextBlock& block);

// The brackets the highlighter recorded: "(0 )4 {9".
QString bracketList(const QTextBlock& block);

// The whole document with "|" at the cursor and "[...]" around a selection.
QString textWithCursor(const TextEdit& editor);

// Sets the cursor: "|" in text marks the place, "[" and "]" a selection
// (anchor at "[", position at "]"); the markers are removed.
void setTextWithCursor(TextEdit& editor, QString text);

#endif // EDITORTESTSUPPORT_H
