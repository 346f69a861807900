#ifndef TABSETTINGS_H
#define TABSETTINGS_H

#include <QString>

class QSettings;
class QTextBlock;

// How the script editor indents: the four settings and the column
// arithmetic of leading whitespace.
class TabSettings
{
public:
    enum IndentationCountMode
    {
        // Only blanks and tabs count.
        CountLeadingWhitespace = 0,
        // Every character up to the first letter or digit counts.
        CountUpToLetterOrNumber = 1
    };

    // An indentation: its width in columns and the characters it spans.
    struct Indentation
    {
        int columns = 0;
        int characters = 0;
    };

    TabSettings();

    void toSettings(const QString& category, QSettings* s) const;
    void fromSettings(const QString& category, const QSettings* s);
    bool equals(const TabSettings& other) const;

    // Normalises the leading whitespace of every line of s: tabs become
    // blanks, or runs of blanks and tabs become tabs and blanks.
    void tabify(QString& s) const;
    // The whitespace that indents to column width.
    QString indentationString(int width) const;
    Indentation indentation(const QString& text, IndentationCountMode mode) const;
    // Re-indents one block to newIndent columns.
    void indentLine(QTextBlock block, int newIndent) const;

    bool spacesForTabs = true;
    bool autoIndent = true;
    bool indentSelection = true;
    int indentSize = 4;
};

#endif // TABSETTINGS_H
