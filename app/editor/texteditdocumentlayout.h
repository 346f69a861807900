#ifndef TEXTEDITDOCUMENTLAYOUT_H
#define TEXTEDITDOCUMENTLAYOUT_H

#include "parenthesis.h"

#include <QPlainTextDocumentLayout>

class QTextBlock;
class TextBlockUserData;

// The layout of a script document; it carries the editor's per-document
// counters. Its static helpers reach the block data of any block.
class TextEditDocumentLayout : public QPlainTextDocumentLayout
{
    Q_OBJECT

public:
    explicit TextEditDocumentLayout(QTextDocument* document);

    QRectF blockBoundingRect(const QTextBlock& block) const override;

    // The block's data, or null when it has none.
    static TextBlockUserData* testUserData(const QTextBlock& block);
    // The block's data, created first when a valid block has none.
    static TextBlockUserData* userData(const QTextBlock& block);

    static Parentheses parentheses(const QTextBlock& block);
    static bool hasParentheses(const QTextBlock& block);
    // An empty list empties existing data and creates none.
    static void setParentheses(const QTextBlock& block, const Parentheses& parentheses);

    // Document revision at the last save (change bars).
    int lastSaveRevision = 0;
    // Lines with a bookmark and a (pending) breakpoint: they widen the marks.
    int overlapCount = 0;
    // 0-based block of the execution position; -1 for none.
    int executionBlockNumber = -1;
};

#endif // TEXTEDITDOCUMENTLAYOUT_H
