/*
 * Gives static access to the editor data attached to text blocks, while block geometry is left to
 * the base layout. Reading goes through testUserData, which never creates data; userData creates
 * it on demand, and setParentheses uses that path only when there are brackets to store.
 */
#include "texteditdocumentlayout.h"

#include "textblockuserdata.h"

#include <QTextBlock>

TextEditDocumentLayout::TextEditDocumentLayout(QTextDocument* document)
    : QPlainTextDocumentLayout(document)
{
}

QRectF TextEditDocumentLayout::blockBoundingRect(const QTextBlock& block) const
{
    return QPlainTextDocumentLayout::blockBoundingRect(block);
}

TextBlockUserData* TextEditDocumentLayout::testUserData(const QTextBlock& block)
{
    // The dynamic cast also gives null when the block carries data of another type.
    return dynamic_cast<TextBlockUserData*>(block.userData());
}

TextBlockUserData* TextEditDocumentLayout::userData(const QTextBlock& block)
{
    TextBlockUserData* data = testUserData(block);
    if (!data && block.isValid()) {
        data = new TextBlockUserData;
        // setUserData is not const, so it is called on a copy; the copy refers to the same block,
        // and the document takes ownership of the data.
        QTextBlock(block).setUserData(data);
    }
    return data;
}

Parentheses TextEditDocumentLayout::parentheses(const QTextBlock& block)
{
    if (const TextBlockUserData* data = testUserData(block))
        return data->parentheses;
    return Parentheses();
}

bool TextEditDocumentLayout::hasParentheses(const QTextBlock& block)
{
    const TextBlockUserData* data = testUserData(block);
    return data && !data->parentheses.isEmpty();
}

void TextEditDocumentLayout::setParentheses(const QTextBlock& block, const Parentheses& parentheses)
{
    if (parentheses.isEmpty()) {
        if (TextBlockUserData* data = testUserData(block))
            data->parentheses.clear();
        return;
    }
    if (TextBlockUserData* data = userData(block))
        data->parentheses = parentheses;
}
