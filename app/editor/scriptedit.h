#ifndef SCRIPTEDIT_H
#define SCRIPTEDIT_H

#include "qvoscriptfile.h"
#include "textedit.h"

#include <QTextDocument>

class QvoConformanceUnit;
class QvoTestCaseNode;
class ScriptHighlighter;

// The editor of one script document in the main window's tabs: the script
// editor with syntax colouring, drops, and a find that wraps around. It
// records the file it shows and, for a test case, the test case and its
// unit, which the single-script runs read.
class ScriptEdit : public TextEdit
{
    Q_OBJECT

public:
    enum FindResult
    {
        Found = 0,
        // Found where this search found its first match: it has wrapped.
        FoundFirstMatchAgain = 1,
        NotFound = 2
    };

    explicit ScriptEdit(QWidget* parent = nullptr);
    ~ScriptEdit() override;

    // Searches from the cursor, once more from the start of the document
    // when nothing is found.
    int findText(const QString& text, QTextDocument::FindFlags flags);

    const QString& fileName() const { return m_scriptFile.path(); }
    void setFileName(const QString& fileName) { m_scriptFile.setPath(fileName); }
    // The file as it was read and last written: its line ends, encoding and
    // bytes.
    QvoScriptFile& scriptFile() { return m_scriptFile; }
    QvoTestCaseNode* testCase() const { return m_pTestCase; }
    void setTestCase(QvoTestCaseNode* testCase) { m_pTestCase = testCase; }
    QvoConformanceUnit* conformanceUnit() const { return m_pConformanceUnit; }
    void setConformanceUnit(QvoConformanceUnit* unit) { m_pConformanceUnit = unit; }
    ScriptHighlighter* highlighter() const { return m_pHighlighter; }

private:
    ScriptHighlighter* m_pHighlighter = nullptr;
    QvoScriptFile m_scriptFile;
    QvoTestCaseNode* m_pTestCase = nullptr;
    QvoConformanceUnit* m_pConformanceUnit = nullptr;
    QString m_strLastSearch;
    QTextDocument::FindFlags m_lastFindFlags;
    int m_iFirstMatchPosition = -1;
};

#endif // SCRIPTEDIT_H
