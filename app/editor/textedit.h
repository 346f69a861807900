#ifndef TEXTEDIT_H
#define TEXTEDIT_H

#include "tabsettings.h"

#include <QBasicTimer>
#include <QIcon>
#include <QPlainTextEdit>
#include <QTextCharFormat>

class QAbstractItemModel;
class QCompleter;
class QTimer;
class TextEditDocumentLayout;
class TextEditExtraArea;

// The plain-text editor of the test scripts. A margin on its leading side
// shows line numbers, marks (bookmark, breakpoint, pending breakpoint, the
// execution position), change bars and a collapse column with brace guides
// and boxes. The editor tints the cursor line, highlights the bracket pair at
// the cursor, collapses brace blocks, indents as code is typed and completes
// the names of the script interface.
//
// The block data and brace depths it draws from are filled by the
// highlighter that ScriptEdit attaches.
class TextEdit : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit TextEdit(QWidget* parent = nullptr);
    ~TextEdit() override;

    QWidget* extraArea() const;
    // Width of the margin; the width of its mark column through markWidth.
    virtual int extraAreaWidth(int* markWidth = nullptr) const;
    virtual void extraAreaPaintEvent(QPaintEvent* event);
    virtual void extraAreaMouseEvent(QMouseEvent* event);

    // Marks of one line by 0-based block number; update asks for a repaint.
    void setBookmark_helper(int blockNumber, bool set, bool update);
    void setBreakpoint_helper(int blockNumber, bool set, bool update);
    void setPendingBreakpoint_helper(int blockNumber, bool set, bool update);
    void setBookmarks(const QList<int>& blockNumbers);
    void setBreakpoints(const QList<int>& blockNumbers);
    QList<int> bookmarks() const;
    QList<int> breakpoints() const;
    int executionBlockNumber() const;
    void setExecutionBlockNumber(int blockNumber);
    void markBlocksAsChanged(QList<int> blockNumbers);

    const TabSettings& tabSettings() const { return m_tabSettings; }
    QCompleter* completer() const { return m_pCompleter; }

    // Collapsing.
    void toggleBlockVisible(const QTextBlock& block);
    QRect collapseBox(const QTextBlock& block) const;
    // The visible line whose collapse marker contains pos (viewport
    // coordinates), with the hidden text and the marker's rectangle.
    QTextBlock collapsedBlockAt(const QPoint& pos, QString* boxText = nullptr, QRect* box = nullptr) const;
    // The text of the marker after a line whose region is collapsed:
    // "...}", "{...}", "...};" or "...".
    QString collapseMarkerText(const QTextBlock& block) const;

    // Indentation.
    virtual void indentBlock(QTextCursor& cursor, QChar typedChar);
    virtual void indent(QTextDocument* doc, QTextCursor& cursor, QChar typedChar);
    void indentSelection();
    void unIndentSelection();
    void handleHomeKey(bool select);
    void handleArrowKeys(int key);
    // The character at a document position; null outside the text.
    QChar charAt(int pos) const;

    // Completion.
    QAbstractItemModel* modelFromFile(const QString& fileName);
    QString textUnderCursor() const;

signals:
    void breakpointToggled(int lineNumber, bool set);

public slots:
    void setTabSettings(const TabSettings& settings);
    // Re-indents the selected lines.
    virtual void format();
    void slotToggleBookmark();
    void slotToggleBreakpoint();
    void slotTogglePendingBreakpoint();
    void slotToggleBlockVisible();
    void slotSetExecutionBlock();

protected slots:
    virtual void slotUpdateExtraAreaWidth();
    virtual void slotModificationChanged(bool changed);
    virtual void slotUpdateRequest(const QRect& r, int dy);
    virtual void slotCursorPositionChanged();

private slots:
    void sltInsertCompletion(const QString& completion);
    void matchParentheses();

protected:
    void timerEvent(QTimerEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    TextEditDocumentLayout* documentLayout() const;
    void applyViewportMargins();
    void setMarkFlag(int blockNumber, bool set, bool update, int mark);
    void appendMatchSelections(QList<QTextEdit::ExtraSelection>& selections, const QTextCursor& cursor,
                               int match) const;
    bool isCollapsible(const QTextBlock& block) const;
    int nestingDepth(const QTextBlock& block) const;
    void paintCollapseColumn(QPainter& painter, const QTextBlock& block, int top, int bottom, int x0) const;
    QRectF collapseMarkerRect(const QTextBlock& block, qreal top) const;
    int indentationBefore(const QTextBlock& block, bool closing, const QString& lineAbove) const;
    void runCompletion(QKeyEvent* event);

    // Bracket matching also tints the whole range between the pair.
    const bool m_bRangeHighlight = true;
    QTextCharFormat m_matchFormat;
    QTextCharFormat m_mismatchFormat;
    QTextCharFormat m_rangeFormat;
    QTimer* m_pBracketTimer = nullptr;
    TextEditExtraArea* m_pExtraArea = nullptr;
    TabSettings m_tabSettings;
    QIcon m_executionIcon;
    QIcon m_bookmarkIcon;
    QIcon m_breakpointIcon;
    QIcon m_pendingIcon;
    // Block where a line selection in the margin started; -1 when none.
    int m_iLineSelectionAnchor = -1;
    QBasicTimer m_autoScrollTimer;
    int m_iFirstLineNumber = 1;
    QCompleter* m_pCompleter = nullptr;
};

#endif // TEXTEDIT_H
