#ifndef QVOOUTPUTWIDGET_H
#define QVOOUTPUTWIDGET_H

#include <QWidget>

class QAction;
class QLabel;
class QTreeView;
class QvoFileLogger;
class QvoOutputModel;

// Script Output: the lines test scripts and runs write, coloured by severity
// and wrapped to the view's width, with Clear, Settings, Auto Scroll and
// Copy, and a note of the lines dropped beyond the maximum; optionally also
// written to a file (which keeps every line).
class QvoOutputWidget : public QWidget
{
    Q_OBJECT

public:
    // Scripts pass any number; the fixed type keeps it a valid value.
    enum Severity : int
    {
        Normal = 0,
        Warning = 1,
        Error = 2
    };

    explicit QvoOutputWidget(QWidget* parent);
    // Every line also goes to the file at logFilePath.
    QvoOutputWidget(const QString& logFilePath, QWidget* parent);
    ~QvoOutputWidget() override;

    // Any thread; the line is shown within 250 ms and is in the file
    // within as long. On the window's thread it waits, with the event loop
    // turning, while the writer of a slow reader's file holds its most; on
    // another it is left out then.
    void addEntry(const QString& text, QvoOutputWidget::Severity severity);
    // The same without the wait: for a line that must not wait for the
    // lines before it to be read (a stopped run saying so).
    void addEntryNow(const QString& text, QvoOutputWidget::Severity severity);
    // The lines on their way go to the view and the file now; a file that
    // could not be written is reported now. A slow reader of a window's
    // file is waited for in a box that may give the rest up.
    void flushToFile();
    // Whether lines wait for the file's slow reader, which flushToFile
    // would wait for or give them up; the lines on their way go on first.
    bool holdsLinesForFile();
    // Why the file is not written whole; empty while it is, or without one.
    QString fileProblem() const;
    // Ends the wait of addEntry for the file's slow reader now under way:
    // the lines go on to the reader.
    void endPrintingWait();
    // A new run: its first line left out gives it its own Warning.
    void newRun();

    int maxEntries() const;
    void setMaxEntries(int maxEntries);

    // What lines added on the window's thread wait in before they become
    // rows, at most: the rows are bounded in bytes, and so are they.
    static constexpr qint64 MaxPendingBytes = 1024 * 1024;
    // What they weigh, at least, before they are told on as a batch while a
    // script prints (see QvoOutputModel::sigBatchArrived): a line handed on
    // alone costs more than its use. The batches take the rest within a
    // fraction of a second.
    static constexpr qint64 HandOnBytes = 64 * 1024;

    QvoOutputModel* model() const { return m_pModel; }
    QTreeView* view() const { return m_pView; }
    QAction* clearAction() const { return m_pActClear; }
    QAction* settingsAction() const { return m_pActSettings; }
    QAction* autoScrollAction() const { return m_pActAutoScroll; }
    QAction* copyAction() const { return m_pActCopy; }
    // What the tool bar says of lines dropped beyond the maximum since the
    // last clear; empty when none were.
    QString droppedText() const;

signals:
    // Lines were left out for the file's slow reader: the text a run's
    // results keep of it. Once a run, on the window's thread.
    void sigIncomplete(const QString& text);

public slots:
    void clear();
    void sltOutputSettings();
    void sltOutputAutoScroll(bool bChecked);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void sltShowContextMenu(const QPoint& pos);
    void sltCopyTriggered();
    void sltLinesDropped(int count);
    void sltRowsInserted();

private:
    void addLeftOutNote();

    QvoOutputModel* m_pModel;
    QTreeView* m_pView;
    QAction* m_pActClear;
    QAction* m_pActSettings;
    QAction* m_pActAutoScroll;
    QAction* m_pActCopy;
    QvoFileLogger* m_pFileLogger = nullptr;
    QLabel* m_pDroppedLabel = nullptr;
    QAction* m_pActDropped = nullptr;
    qint64 m_droppedLines = 0;
    // A new layout of the rows is asked for and not yet made.
    bool m_bRelayoutPending = false;
    // A scroll to the newest rows is asked for and not yet made.
    bool m_bScrollPending = false;
};

#endif // QVOOUTPUTWIDGET_H
