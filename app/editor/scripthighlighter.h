#ifndef SCRIPTHIGHLIGHTER_H
#define SCRIPTHIGHLIGHTER_H

#include <QSyntaxHighlighter>
#include <QTextCharFormat>

class TextEdit;

// Colours the JavaScript of one editor's document and records, per line,
// the brackets it saw and the line's collapse mode for the editor's bracket
// matching and block collapsing. The block state keeps the scanner state at
// the end of the line in bits 0-7 (0, or 4 inside a block comment) and the
// brace depth in bits 8 and up.
//
// A table-driven scanner: one constant-time step per character, so a block
// is highlighted in linear time whatever it holds.
class ScriptHighlighter : public QSyntaxHighlighter
{
    Q_OBJECT

public:
    enum FormatRole
    {
        PlainFormat = 0,
        NumberFormat,
        StringFormat,
        TypeFormat,
        KeywordFormat,
        DirectiveFormat,
        LabelFormat,
        CommentFormat,
        FormatCount
    };

    // The deepest brace depth the block state records.
    static constexpr int MaxDepth = 0x7FFFFF;

    explicit ScriptHighlighter(TextEdit* editor);

    const QTextCharFormat& formatFor(FormatRole role) const { return m_formats[role]; }
    TextEdit* editor() const { return m_pEditor; }

protected:
    void highlightBlock(const QString& text) override;

private:
    // Colours the word that ends just before pos.
    void highlightWord(int pos, const QString& word);

    QTextCharFormat m_formats[FormatCount];
    TextEdit* m_pEditor;
};

#endif // SCRIPTHIGHLIGHTER_H
