/*
 * Stores indentation preferences and converts between column widths and the whitespace that
 * produces them. A tab counts as a fixed indentSize columns wherever it stands, not as a jump to
 * the next tab stop. Re-indenting a line builds its whitespace through the same normalisation that
 * whole texts go through, so both follow the tab preference.
 */
#include "tabsettings.h"

#include <QSettings>
#include <QTextBlock>
#include <QTextCursor>

namespace
{
const char* const s_groupPostfix = "TabSettings";
const char* const s_spacesForTabsKey = "SpacesForTabs";
const char* const s_autoIndentKey = "AutoIndent";
const char* const s_indentSelectionKey = "IndentSelection";
const char* const s_indentSizeKey = "IndentSize";

bool isIndentChar(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}
} // namespace

TabSettings::TabSettings() = default;

void TabSettings::toSettings(const QString& category, QSettings* s) const
{
    QString group = QLatin1String(s_groupPostfix);
    if (!category.isEmpty())
        group.prepend(category);
    s->beginGroup(group);
    s->setValue(QLatin1String(s_spacesForTabsKey), spacesForTabs);
    s->setValue(QLatin1String(s_autoIndentKey), autoIndent);
    s->setValue(QLatin1String(s_indentSelectionKey), indentSelection);
    s->setValue(QLatin1String(s_indentSizeKey), indentSize);
    s->endGroup();
}

void TabSettings::fromSettings(const QString& category, const QSettings* s)
{
    // The group is the category followed by the postfix, as in toSettings; the two must agree or
    // stored values are not found. Full keys are built because beginGroup cannot be called on
    // const settings.
    QString group = QLatin1String(s_groupPostfix);
    if (!category.isEmpty())
        group.prepend(category);
    group += QLatin1Char('/');
    *this = TabSettings();
    // The object was just reset, so a missing key yields the default and not the value held before
    // the call.
    spacesForTabs = s->value(group + QLatin1String(s_spacesForTabsKey), spacesForTabs).toBool();
    autoIndent = s->value(group + QLatin1String(s_autoIndentKey), autoIndent).toBool();
    indentSelection = s->value(group + QLatin1String(s_indentSelectionKey), indentSelection).toBool();
    indentSize = s->value(group + QLatin1String(s_indentSizeKey), indentSize).toInt();
}

bool TabSettings::equals(const TabSettings& other) const
{
    return spacesForTabs == other.spacesForTabs && autoIndent == other.autoIndent
           && indentSelection == other.indentSelection && indentSize == other.indentSize;
}

void TabSettings::tabify(QString& s) const
{
    if (spacesForTabs) {
        s.replace(QLatin1Char('\t'), QString(indentSize, QLatin1Char(' ')));
        return;
    }
    // One pass over the text, so long texts stay linear.
    QString result;
    result.reserve(s.size());
    int lineStart = 0;
    while (lineStart <= s.size()) {
        int firstText = lineStart;
        while (firstText < s.size() && isIndentChar(s.at(firstText)))
            ++firstText;
        int lineEnd = s.indexOf(QLatin1Char('\n'), lineStart);
        if (lineEnd < 0)
            lineEnd = s.size();
        // A line that is whitespace to the end of the text stays as it is.
        if (firstText == s.size() || firstText == lineStart || indentSize <= 0) {
            // This branch also takes an indentSize of zero or less, which the division below could
            // not handle.
            result += s.midRef(lineStart, lineEnd - lineStart);
        } else {
            // With indentSize 4, a blank, a tab and a blank make 1 + 4 + 1 = 6 columns, written as
            // one tab and two blanks.
            int width = 0;
            for (int i = lineStart; i < firstText; ++i)
                width += s.at(i) == QLatin1Char(' ') ? 1 : indentSize;
            result += QString(width / indentSize, QLatin1Char('\t'));
            result += QString(width % indentSize, QLatin1Char(' '));
            result += s.midRef(firstText, lineEnd - firstText);
        }
        if (lineEnd == s.size())
            break;
        result += QLatin1Char('\n');
        lineStart = lineEnd + 1;
    }
    s = result;
}

QString TabSettings::indentationString(int width) const
{
    if (width <= 0)
        return QString();
    QString text(width, QLatin1Char(' '));
    // tabify leaves whitespace that runs to the end of the text alone, so a letter is added for
    // the conversion and cut off afterwards. Width 6 with size 4 gives a tab and two blanks, or
    // six blanks when spacesForTabs is set.
    text += QLatin1Char('a');
    tabify(text);
    text.chop(1);
    return text;
}

TabSettings::Indentation TabSettings::indentation(const QString& text, IndentationCountMode mode) const
{
    Indentation result;
    // For "  // foo" the leading whitespace is 2 columns, and counting up to the letter gives 5. A
    // tab adds indentSize columns but one character.
    for (const QChar c : text) {
        if (c == QLatin1Char('\t'))
            result.columns += indentSize;
        else if (c == QLatin1Char(' '))
            result.columns += 1;
        else if (mode == CountLeadingWhitespace || c.isLetterOrNumber())
            break;
        else
            result.columns += 1;
        ++result.characters;
    }
    return result;
}

void TabSettings::indentLine(QTextBlock block, int newIndent) const
{
    const QString text = block.text();
    if (newIndent == 0 && text.isEmpty())
        return;
    const QString indent = indentationString(newIndent);
    // A line that is already right is left untouched, so it adds no undo step.
    if (text == indent
        || (text.size() > indent.size() && text.startsWith(indent) && !text.at(indent.size()).isSpace()))
        return;
    int leading = 0;
    while (leading < text.size() && isIndentChar(text.at(leading)))
        ++leading;
    QTextCursor cursor(block);
    cursor.beginEditBlock();
    // The old whitespace is selected so that insertText replaces it, and the edit block makes this
    // one undo step.
    cursor.setPosition(block.position() + leading, QTextCursor::KeepAnchor);
    cursor.insertText(indent);
    cursor.endEditBlock();
}
