// Script documents in the editor tabs: opening a test case's or library
// script's file, the current editor and its modified mark, writing a
// document back, closing tabs with their questions, going to a line, and the
// find commands.
#include "qvomainwindow.h"

#include "findtextdialog.h"
#include "qvoconformancemodel.h"
#include "qvoconformanceunit.h"
#include "qvodialogs.h"
#include "qvoglobals.h"
#include "qvolibmodel.h"
#include "qvolibnode.h"
#include "qvopathbelow.h"
#include "qvoscriptwatcher.h"
#include "qvotabwidget.h"
#include "qvotestcasenode.h"
#include "qvotreenode.h"
#include "qvowaitcursor.h"
#include "qvowexproject.h"
#include "scriptedit.h"

#include <QAction>
#include <QFileInfo>
#include <QScrollBar>
#include <QTextBlock>

namespace
{
const QChar s_modifiedMark = QLatin1Char('*');
} // namespace

QString QvoMainWindow::testScriptPath(const QvoTestCaseNode* testCase) const
{
    if (!m_pProject || !testCase)
        return QString();
    const QDir mainTree(m_pProject->projectDirectory().filePath(g_strMainTreeFolder));
    return QDir::cleanPath(mainTree.filePath(testCase->fileName()));
}

QString QvoMainWindow::libScriptPath(const QvoLibNode* node) const
{
    if (!m_pProject || !node)
        return QString();
    const QString library = QDir(m_pProject->projectDirectory().absoluteFilePath(g_strLibraryFolder)).absolutePath();
    return QDir::cleanPath(QDir(library + node->getPath()).filePath(node->name()));
}

ScriptEdit* QvoMainWindow::documentEditor(const void* node) const
{
    return m_openDocuments.value(node, nullptr);
}

void QvoMainWindow::retitleDocument(ScriptEdit* editor, const QString& path, const QString& title)
{
    if (!editor)
        return;
    editor->setFileName(path);
    followScriptFiles();
    const int index = m_pTabWidget->indexOf(editor);
    if (index < 0)
        return;
    m_pTabWidget->setTabToolTip(index, path);
    m_pTabWidget->setTabText(index, title);
    m_pTabWidget->setCurrentIndex(index);
    m_pCurrentEditor = editor;
    sltDocumentWasModified();
}

void QvoMainWindow::forgetDocumentNode(const void* node)
{
    m_openDocuments.remove(node);
    for (int index = 0; index < m_pTabWidget->count(); ++index) {
        auto* editor = qobject_cast<ScriptEdit*>(m_pTabWidget->widget(index));
        if (editor && (editor->testCase() == node || editor->conformanceUnit() == node)) {
            editor->setTestCase(nullptr);
            editor->setConformanceUnit(nullptr);
        }
    }
}

// The project's nodes go with the project: no editor may refer to them, and
// a node of the next project must never find an editor by an old address.
void QvoMainWindow::detachDocumentsFromProject()
{
    const QList<const void*> nodes = m_openDocuments.keys();
    for (const void* node : nodes)
        forgetDocumentNode(node);
}

// The tabs die with the window's widgets, after the window's own part is
// gone: none of their signals may reach it then.
void QvoMainWindow::releaseDocuments()
{
    m_pCurrentEditor = nullptr;
    m_openDocuments.clear();
    if (!m_pTabWidget)
        return;
    m_pTabWidget->disconnect(this);
    if (m_pScriptWatcher)
        m_pScriptWatcher->disconnect(this);
    for (int index = 0; index < m_pTabWidget->count(); ++index) {
        if (auto* editor = qobject_cast<ScriptEdit*>(m_pTabWidget->widget(index)))
            editor->document()->disconnect(this);
    }
}

void QvoMainWindow::sltScriptTestActivated(const QModelIndex& index)
{
    if (index.isValid() && index.column() == 0)
        viewTestScript(static_cast<const QvoTreeNode*>(index.internalPointer()), false, 0);
}

void QvoMainWindow::sltScriptTestActivated(const QvoTreeNode* pTreeNode)
{
    viewTestScript(pTreeNode, false, 0);
}

void QvoMainWindow::sltLibScriptActivated(const QModelIndex& index)
{
    if (!index.isValid() || index.column() != 0)
        return;
    if (const auto* node = static_cast<const QvoLibNode*>(index.internalPointer()))
        viewLibScript(node, false, 0);
}

void QvoMainWindow::sltLibScriptActivated(const QvoLibNode* pLibNode)
{
    viewLibScript(pLibNode, false, 0);
}

// Reads the file into a new editor tab; null, after telling the user, when
// the file cannot be read.
ScriptEdit* QvoMainWindow::openDocument(const void* node, const QString& path, const QString& title)
{
    QvoScriptFile file(path);
    QString text;
    QString error;
    if (!file.read(&text, &error)) {
        reportUnreadableScript(path, error);
        return nullptr;
    }

    auto* editor = new ScriptEdit(nullptr);
    m_openDocuments.insert(node, editor);

    const QString family = readSetting(g_strKeyEditorFontFamily).toString();
    if (!family.isEmpty()) {
        QFont font(family);
        bool isNumber = false;
        const int size = readSetting(g_strKeyEditorFontSize).toInt(&isNumber);
        if (isNumber && size > 0)
            font.setPointSize(size);
        // The editor's font is its document's default font.
        editor->setFont(font);
    }
    editor->setLineWrapMode(readSetting(g_strKeyEditorWordWrap).toBool() ? QPlainTextEdit::WidgetWidth
                                                                         : QPlainTextEdit::NoWrap);
    editor->scriptFile() = file;
    showScriptText(editor, text);

    const int index = m_pTabWidget->addTab(editor, title);
    m_pTabWidget->setTabToolTip(index, path);
    connect(editor->document(), &QTextDocument::contentsChanged, this, &QvoMainWindow::sltDocumentWasModified);
    followScriptFiles();
    m_pActSave->setEnabled(true);
    return editor;
}

void QvoMainWindow::reportUnreadableScript(const QString& path, const QString& reason)
{
    QvoDialogs::warning(this, tr("Error opening file"),
                        tr("Can't open file: \"") + path + QStringLiteral("\"\n") + reason);
}

// A text that the editor could not write back byte for byte (bytes that are
// no text in the encoding, mixed line ends) is shown read-only, and the user
// is told why: saving must never rewrite what nobody edited.
void QvoMainWindow::showScriptText(ScriptEdit* editor, const QString& text)
{
    editor->setPlainText(text);
    markDocumentSaved(editor);
    QvoScriptFile& file = editor->scriptFile();
    const QvoScriptFile::Fidelity fidelity = file.fidelity(*editor->document());
    editor->setReadOnly(fidelity != QvoScriptFile::Exact);
    if (fidelity == QvoScriptFile::InvalidEncoding)
        QvoDialogs::warning(this, tr("File opened read-only"),
                            tr("The file \"%1\" is not valid %2 text. It is opened read-only, so that its bytes "
                               "stay as they are.")
                                .arg(file.path(), file.encodingName()));
    else if (fidelity == QvoScriptFile::NotKept)
        QvoDialogs::warning(this, tr("File opened read-only"),
                            tr("The file \"%1\" mixes line ends or holds characters that the editor would change. "
                               "It is opened read-only, so that its bytes stay as they are.")
                                .arg(file.path()));
}

// Replaces the document by the file's text; false, after telling the user,
// when the file cannot be read.
bool QvoMainWindow::reloadDocument(ScriptEdit* editor)
{
    QString text;
    QString error;
    if (!editor->scriptFile().read(&text, &error)) {
        reportUnreadableScript(editor->fileName(), error);
        return false;
    }
    const int line = editor->textCursor().blockNumber();
    const int scroll = editor->verticalScrollBar()->value();
    showScriptText(editor, text);
    const QTextBlock block = editor->document()->findBlockByNumber(line);
    if (block.isValid())
        editor->setTextCursor(QTextCursor(block));
    editor->verticalScrollBar()->setValue(scroll);
    return true;
}

// The files of the open tabs are watched by their paths: one deleted and
// created again (a checkout, a branch switch) is followed once it is back.
void QvoMainWindow::followScriptFiles()
{
    if (!m_pScriptWatcher) {
        m_pScriptWatcher = new QvoScriptWatcher(this);
        connect(m_pScriptWatcher, &QvoScriptWatcher::sigFileChanged, this, &QvoMainWindow::sltScriptFileChanged);
    }
    QStringList paths;
    for (int index = 0; index < m_pTabWidget->count(); ++index) {
        if (const auto* editor = qobject_cast<ScriptEdit*>(m_pTabWidget->widget(index)))
            paths << editor->fileName();
    }
    m_pScriptWatcher->setPaths(paths);
}

// A file changed by someone else: a tab without unsaved changes shows the
// new text; a tab with changes is left alone, and saving it asks first.
void QvoMainWindow::sltScriptFileChanged(const QString& path)
{
    for (int index = 0; index < m_pTabWidget->count(); ++index) {
        auto* editor = qobject_cast<ScriptEdit*>(m_pTabWidget->widget(index));
        if (editor && editor->fileName() == path && !editor->document()->isModified()
            && editor->scriptFile().changedOnDisk())
            reloadDocument(editor);
    }
}

void QvoMainWindow::viewTestScript(const QvoTreeNode* node, bool gotoLine, int line)
{
    if (!node || !m_pProject)
        return;
    auto* testCase = node->dataNodeAs<QvoTestCaseNode>();
    if (!testCase)
        return;
    // A test case sits in the "Test Cases" folder of its unit.
    QvoConformanceUnit* unit = nullptr;
    if (const QvoTreeNode* folder = node->parentNode()) {
        if (const QvoTreeNode* unitRow = folder->parentNode())
            unit = unitRow->dataNodeAs<QvoConformanceUnit>();
    }

    ScriptEdit* editor = m_openDocuments.value(testCase, nullptr);
    if (!editor) {
        const QString path = testScriptPath(testCase);
        QDir().mkpath(QFileInfo(path).absolutePath());
        editor = openDocument(testCase, path, testCase->name());
        if (!editor)
            return;
        editor->setTestCase(testCase);
        editor->setConformanceUnit(unit);
    }
    m_pTabWidget->setCurrentWidget(editor);
    m_pCurrentEditor = editor;
    // Typing goes to the script just opened, not to the tree it came from.
    editor->setFocus();
    if (gotoLine)
        moveCursorToLine(editor, line);
}

void QvoMainWindow::viewLibScript(const QvoLibNode* node, bool gotoLine, int line)
{
    if (!node || !m_pProject || node->type() != QvoLibNode::Script || node->name().isEmpty())
        return;
    ScriptEdit* editor = m_openDocuments.value(node, nullptr);
    if (!editor) {
        editor = openDocument(node, libScriptPath(node), node->name());
        if (!editor)
            return;
    }
    m_pTabWidget->setCurrentWidget(editor);
    m_pCurrentEditor = editor;
    // Typing goes to the script just opened, not to the tree it came from.
    editor->setFocus();
    if (gotoLine)
        moveCursorToLine(editor, line);
}

void QvoMainWindow::sltOpenScriptFile(const QString& file, int line)
{
    openScriptFile(file, line);
}

void QvoMainWindow::openScriptFile(const QString& path, int line)
{
    if (!m_pProject)
        return;
    const QDir projectDirectory = m_pProject->projectDirectory();
    const QString inMainTree = QDir(projectDirectory.absoluteFilePath(g_strMainTreeFolder)).relativeFilePath(path);
    const QString inLibrary = QDir(projectDirectory.absoluteFilePath(g_strLibraryFolder)).relativeFilePath(path);
    if (inMainTree.startsWith(QLatin1String(".."))) {
        if (const QvoLibNode* node = m_pProject->libModel()->getNodeByRelativeFilePath(inLibrary))
            viewLibScript(node, true, line);
        return;
    }
    if (const QvoTreeNode* node = m_pProject->conformanceModel()->getNodeByRelativeFilePath(inMainTree))
        viewTestScript(node, true, line);
}

void QvoMainWindow::moveCursorToLine(QPlainTextEdit* editor, int line)
{
    if (!editor || !editor->document())
        return;
    QTextCursor cursor(editor->document());
    const QTextBlock block = editor->document()->findBlockByLineNumber(line - 1);
    if (block.isValid())
        cursor.setPosition(block.position());
    editor->setTextCursor(cursor);
    editor->centerCursor();
    editor->setFocus();
}

void QvoMainWindow::sltCurrentTabChanged(int index)
{
    m_pCurrentEditor = qobject_cast<ScriptEdit*>(m_pTabWidget->widget(index));
}

void QvoMainWindow::sltDocumentWasModified()
{
    if (!m_pCurrentEditor)
        return;
    const int index = m_pTabWidget->indexOf(m_pCurrentEditor);
    QString title = m_pTabWidget->tabText(index);
    const bool modified = m_pCurrentEditor->document()->isModified();
    if (modified && !title.endsWith(s_modifiedMark))
        title += s_modifiedMark;
    else if (!modified && title.endsWith(s_modifiedMark))
        title.chop(1);
    m_pTabWidget->setTabText(index, title);
}

void QvoMainWindow::markDocumentSaved(ScriptEdit* editor)
{
    editor->document()->setModified(false);
    const int index = m_pTabWidget->indexOf(editor);
    if (index >= 0 && m_pTabWidget->tabText(index).endsWith(s_modifiedMark))
        m_pTabWidget->setTabText(index, m_pTabWidget->tabText(index).chopped(1));
}

// Writes a modified document with the file's line ends and encoding, through
// a temporary file beside it: a failed write keeps the old file whole, and
// the document stays modified. A file someone else changed since it was read
// is overwritten only when the user says so; the user may take the file's
// text instead. True when the document and its file agree afterwards.
// Save, Save All and the save at closing all write through here.
bool QvoMainWindow::writeDocument(ScriptEdit* editor)
{
    // A file that has the document's text is never written: it keeps its bytes.
    if (!documentUnsaved(editor))
        return true;
    const QString path = editor->fileName();
    if (editor->scriptFile().changedOnDisk()) {
        const QMessageBox::StandardButton answer = QvoDialogs::question(
            this, tr("File changed on disk"),
            tr("The file \"%1\" has been changed on disk since it was read.\n"
               "Yes overwrites it with the text in the editor.\n"
               "No reloads it; the changes made in the editor are lost.\n"
               "Cancel saves nothing.")
                .arg(path),
            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Cancel);
        if (answer == QMessageBox::No)
            return reloadDocument(editor);
        if (answer != QMessageBox::Yes)
            return false;
    }
    QvoWaitCursor cursor;
    QString error;
    if (!editor->scriptFile().write(*editor->document(), &error)) {
        cursor.restore();
        QvoDialogs::warning(this, tr("Can't open file for writing."), tr("File: ") + path + QStringLiteral("\n") + error);
        return false;
    }
    // The rename put a new file in the watched one's place.
    followScriptFiles();
    markDocumentSaved(editor);
    return true;
}

// The tab's text is nowhere on disk: it was changed, or its file was deleted
// (written again by any save). A read-only tab only shows its file.
bool QvoMainWindow::documentUnsaved(const ScriptEdit* editor) const
{
    return editor->document()->isModified() || (!editor->isReadOnly() && !QFileInfo::exists(editor->fileName()));
}

void QvoMainWindow::sltFileSave()
{
    if (m_pCurrentEditor)
        writeDocument(m_pCurrentEditor);
}

// True when the document may go: its file has its text, the user saved it
// or chose not to.
bool QvoMainWindow::confirmCloseDocument(ScriptEdit* editor, const QString& title, const QString& question)
{
    if (!documentUnsaved(editor))
        return true;
    const QMessageBox::StandardButton answer = QvoDialogs::question(
        this, title, question, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Cancel);
    if (answer == QMessageBox::Yes)
        return writeDocument(editor);
    return answer == QMessageBox::No;
}

void QvoMainWindow::removeDocumentTab(ScriptEdit* editor)
{
    disconnect(editor->document(), &QTextDocument::contentsChanged, this, &QvoMainWindow::sltDocumentWasModified);
    m_pTabWidget->removeTab(m_pTabWidget->indexOf(editor));
    followScriptFiles();
    for (auto it = m_openDocuments.begin(); it != m_openDocuments.end();) {
        if (it.value() == editor)
            it = m_openDocuments.erase(it);
        else
            ++it;
    }
    if (m_pCurrentEditor == editor)
        m_pCurrentEditor = nullptr;
    delete editor;
}

void QvoMainWindow::sltTabCloseRequest(int index)
{
    QWidget* widget = m_pTabWidget->widget(index);
    if (!widget)
        return;
    if (auto* editor = qobject_cast<ScriptEdit*>(widget)) {
        if (confirmCloseDocument(editor, QString(),
                                 tr("There are unsaved changes.\n Do you want to save before closing the tab?")))
            removeDocumentTab(editor);
    }
    m_pCurrentEditor = qobject_cast<ScriptEdit*>(m_pTabWidget->currentWidget());
}

bool QvoMainWindow::closeAllOpenFiles()
{
    while (m_pTabWidget->currentIndex() >= 0) {
        QWidget* widget = m_pTabWidget->currentWidget();
        auto* editor = qobject_cast<ScriptEdit*>(widget);
        if (!editor) {
            m_pTabWidget->removeTab(m_pTabWidget->currentIndex());
            continue;
        }
        if (!confirmCloseDocument(
                editor, tr("Unsaved changes"),
                tr("Do you want to save the file\n\"%1\"\nbefore closing the application?").arg(editor->fileName()))) {
            m_pCurrentEditor = qobject_cast<ScriptEdit*>(m_pTabWidget->currentWidget());
            return false;
        }
        removeDocumentTab(editor);
    }
    m_pCurrentEditor = nullptr;
    return true;
}

void QvoMainWindow::sltFindTextDialog()
{
    if (!qobject_cast<ScriptEdit*>(m_pTabWidget->currentWidget()))
        return;
    m_pFindTextDialog->show();
    m_pFindTextDialog->raise();
    m_pFindTextDialog->activateWindow();
}

void QvoMainWindow::reportTextNotFound(const QString& text)
{
    QvoDialogs::information(this, tr("Text not found"),
                            tr("The following text was not found:\n\n \"%1\"\n\n").arg(text));
    if (!m_pFindTextDialog->isHidden())
        m_pFindTextDialog->activateWindow();
}

void QvoMainWindow::sltFindText(const QString& text, QTextDocument::FindFlags flags)
{
    auto* editor = qobject_cast<ScriptEdit*>(m_pTabWidget->currentWidget());
    if (editor && editor->findText(text, flags) == ScriptEdit::NotFound)
        reportTextNotFound(text);
}

void QvoMainWindow::sltFindNext()
{
    auto* editor = qobject_cast<ScriptEdit*>(m_pTabWidget->currentWidget());
    const QString text = m_pFindTextDialog->lastSearchString();
    if (!editor || text.isEmpty())
        return;
    if (editor->findText(text, m_pFindTextDialog->lastFindOptions()) == ScriptEdit::NotFound)
        reportTextNotFound(text);
}

// The project deletes or replaces these files: their tabs go, so that no
// later save writes a file the user deleted.
QStringList QvoMainWindow::unsavedDocuments(const QString& path) const
{
    QStringList files;
    for (int index = 0; m_pTabWidget && index < m_pTabWidget->count(); ++index) {
        const auto* editor = qobject_cast<ScriptEdit*>(m_pTabWidget->widget(index));
        if (editor && editor->document()->isModified() && qvoIsAtOrBelow(editor->fileName(), path))
            files << editor->fileName();
    }
    return files;
}

void QvoMainWindow::closeDocuments(const QString& path)
{
    if (!m_pTabWidget)
        return;
    for (int index = m_pTabWidget->count() - 1; index >= 0; --index) {
        auto* editor = qobject_cast<ScriptEdit*>(m_pTabWidget->widget(index));
        if (editor && qvoIsAtOrBelow(editor->fileName(), path))
            removeDocumentTab(editor);
    }
    m_pCurrentEditor = qobject_cast<ScriptEdit*>(m_pTabWidget->currentWidget());
}
