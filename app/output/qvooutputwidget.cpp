#include "qvooutputwidget.h"

#include "qvodialogs.h"
#include "qvoentrylimitdialog.h"
#include "qvofilelogger.h"
#include "qvooutputmodel.h"
#include "qvoreaderwaitdialog.h"
#include "qvosavefile.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QStyledItemDelegate>
#include <QThread>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>

#include <functional>

namespace
{
// Measures a row at the width of its column, so that a wrapped line gets
// the height of all its lines (the tree view itself measures unbounded).
class WrappingDelegate : public QStyledItemDelegate
{
public:
    explicit WrappingDelegate(QTreeView* view)
        : QStyledItemDelegate(view)
        , m_pView(view)
    {
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // A view not laid out yet has no width to wrap at: one line then.
        const int width = m_pView->columnWidth(index.column());
        if (width <= 0)
            return QStyledItemDelegate::sizeHint(option, index);
        QStyleOptionViewItem atWidth(option);
        atWidth.rect = QRect(0, 0, width, qMax(1, option.rect.height()));
        return QStyledItemDelegate::sizeHint(atWidth, index);
    }

    // A line of megabytes would be laid out whole at every measure and
    // paint, and its line breaks looked for in all of it: the row shows its
    // beginning, cut before anything walks it, and Copy still takes it whole.
    QString displayText(const QVariant& value, const QLocale& locale) const override
    {
        if (value.userType() != QMetaType::QString)
            return QStyledItemDelegate::displayText(value, locale);
        const QString text = value.toString();
        if (text.size() <= ShownCharacters)
            return QStyledItemDelegate::displayText(value, locale);
        int cut = ShownCharacters;
        if (text.at(cut - 1).isHighSurrogate())
            --cut;
        // One pass: the line's own "%1" stays as it is.
        return QStyledItemDelegate::displayText(
            QvoOutputWidget::tr("%1\u2026 (%2 more characters)").arg(text.left(cut), QString::number(text.size() - cut)),
            locale);
    }

private:
    static const int ShownCharacters = 4096;
    QTreeView* m_pView;
};

// The call runs from the event loop, once for all the requests made before
// it runs; pending lives as long as the context.
void onceFromEventLoop(QObject* context, bool& pending, const std::function<void()>& call)
{
    if (pending)
        return;
    pending = true;
    QMetaObject::invokeMethod(
        context,
        [&pending, call]() {
            pending = false;
            call();
        },
        Qt::QueuedConnection);
}
} // namespace

QvoOutputWidget::QvoOutputWidget(QWidget* parent)
    : QWidget(parent)
    , m_pModel(new QvoOutputModel(this))
    , m_pView(new QTreeView(this))
    , m_pActClear(new QAction(QIcon(QStringLiteral(":/images/editdelete.png")), QStringLiteral("Clear"), this))
    , m_pActSettings(new QAction(QIcon(QStringLiteral(":/images/project.png")), QStringLiteral("Settings"), this))
    , m_pActAutoScroll(new QAction(QIcon(QStringLiteral(":/images/dbgrun.png")), QStringLiteral("Auto Scroll"), this))
    , m_pActCopy(new QAction(QIcon(QStringLiteral(":/images/editcopy.png")), QStringLiteral("Copy"), this))
{
    m_pActAutoScroll->setCheckable(true);

    m_pView->setRootIsDecorated(false);
    m_pView->setHeaderHidden(true);
    // A long line (a hook's error with its file) wraps instead of running
    // out of the dock.
    m_pView->setWordWrap(true);
    m_pView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_pView->setItemDelegate(new WrappingDelegate(m_pView));
    // A new width wraps the lines anew: the rows are measured again, once
    // for all the steps of a drag.
    connect(m_pView->header(), &QHeaderView::sectionResized, this,
            [this]() { onceFromEventLoop(this, m_bRelayoutPending, [this]() { m_pView->doItemsLayout(); }); });
    m_pView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_pView->setContextMenuPolicy(Qt::CustomContextMenu);
    m_pView->installEventFilter(this);
    m_pView->setModel(m_pModel);

    auto* toolBar = new QToolBar(this);
    toolBar->addAction(m_pActClear);
    toolBar->addAction(m_pActSettings);
    toolBar->addAction(m_pActAutoScroll);
    toolBar->addAction(m_pActCopy);
    m_pDroppedLabel = new QLabel(toolBar);
    m_pDroppedLabel->setContentsMargins(8, 0, 0, 0);
    m_pActDropped = toolBar->addWidget(m_pDroppedLabel);
    m_pActDropped->setVisible(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(toolBar);
    layout->addWidget(m_pView);

    connect(m_pActClear, &QAction::triggered, this, &QvoOutputWidget::clear);
    connect(m_pActSettings, &QAction::triggered, this, &QvoOutputWidget::sltOutputSettings);
    connect(m_pActAutoScroll, &QAction::triggered, this, &QvoOutputWidget::sltOutputAutoScroll);
    connect(m_pActCopy, &QAction::triggered, this, &QvoOutputWidget::sltCopyTriggered);
    connect(m_pView, &QWidget::customContextMenuRequested, this, &QvoOutputWidget::sltShowContextMenu);
    connect(m_pModel, &QvoBatchedModel::sigDropped, this, &QvoOutputWidget::sltLinesDropped);

    m_pActAutoScroll->trigger();
    m_pModel->setMaxEntries(5000);
}

QvoOutputWidget::QvoOutputWidget(const QString& logFilePath, QWidget* parent)
    : QvoOutputWidget(parent)
{
    m_pFileLogger = new QvoFileLogger(logFilePath, m_pModel, this);
    connect(m_pFileLogger, &QvoFileLogger::sigIncomplete, this, &QvoOutputWidget::sigIncomplete, Qt::QueuedConnection);
}

QvoOutputWidget::~QvoOutputWidget()
{
    // The last note and lines reach the file: an unattended run closes the
    // window right after its last line. The logger goes before the model,
    // which hands it the lines.
    if (m_pFileLogger) {
        addLeftOutNote();
        delete m_pFileLogger;
    }
}

void QvoOutputWidget::flushToFile()
{
    m_pModel->flushPending();
    if (!m_pFileLogger)
        return;
    // A window someone sees waits for a slow reader with its events going
    // and says so; the user may give the rest up. A hidden run waits for it.
    if (m_pFileLogger->backlog() > 0 && qvoStalledReaderWait() > 0) {
        QvoFileLogger* logger = m_pFileLogger;
        QvoReaderWaitDialog box(
            [logger]() {
                const qint64 left = logger->backlog();
                return left > 0 ? QList<QvoReaderWaitInfo>{{logger->fileName(), left}} : QList<QvoReaderWaitInfo>();
            },
            [logger]() { logger->giveUp(); }, window());
        QvoDialogs::exec(&box);
    }
    m_pFileLogger->waitUntilWritten();
    m_pFileLogger->reportProblem();
}

bool QvoOutputWidget::holdsLinesForFile()
{
    m_pModel->flushPending();
    return m_pFileLogger && m_pFileLogger->backlog() > 0;
}

QString QvoOutputWidget::fileProblem() const
{
    return m_pFileLogger ? m_pFileLogger->problem() : QString();
}

void QvoOutputWidget::endPrintingWait()
{
    if (m_pFileLogger)
        m_pFileLogger->endWait();
}

void QvoOutputWidget::newRun()
{
    if (m_pFileLogger)
        m_pFileLogger->newRun();
}

void QvoOutputWidget::addEntry(const QString& text, QvoOutputWidget::Severity severity)
{
    // Another thread serves peers and never waits for a slow reader: what
    // it writes past the most held is left out, and said where it was.
    const bool windowThread = QThread::currentThread() == thread();
    if (m_pFileLogger && !windowThread && !m_pFileLogger->admit(text.size() + 1))
        return;
    if (m_pFileLogger)
        addLeftOutNote();
    addEntryNow(text, severity);
    // The window's own printing keeps what waits for a slow reader bounded.
    if (m_pFileLogger && windowThread)
        m_pFileLogger->keepBacklogBounded();
}

void QvoOutputWidget::addLeftOutNote()
{
    const QString note = m_pFileLogger->takeLeftOutNote();
    if (!note.isEmpty())
        m_pModel->addOutput(new QvoOutputEntry(note, Warning));
}

void QvoOutputWidget::addEntryNow(const QString& text, QvoOutputWidget::Severity severity)
{
    m_pModel->addOutput(new QvoOutputEntry(text, severity));
    // A script prints without letting the batches come: its lines go to
    // the rows before they weigh more than a batch may.
    if (QThread::currentThread() == thread())
        m_pModel->handOnPending(HandOnBytes, MaxPendingBytes);
}

int QvoOutputWidget::maxEntries() const
{
    return m_pModel->maxEntries();
}

void QvoOutputWidget::setMaxEntries(int maxEntries)
{
    m_pModel->setMaxEntries(maxEntries);
}

void QvoOutputWidget::clear()
{
    m_pModel->clear();
    m_droppedLines = 0;
    m_pActDropped->setVisible(false);
}

QString QvoOutputWidget::droppedText() const
{
    return m_pActDropped->isVisible() ? m_pDroppedLabel->text() : QString();
}

void QvoOutputWidget::sltLinesDropped(int count)
{
    m_droppedLines += count;
    // The lines kept, not the maximum: long lines may keep fewer.
    m_pDroppedLabel->setText(tr("%1 earlier lines dropped: the last %2 are kept")
                                 .arg(m_droppedLines)
                                 .arg(m_pModel->rowCount()));
    m_pActDropped->setVisible(true);
}

void QvoOutputWidget::sltOutputSettings()
{
    auto* dialog = new QvoEntryLimitDialog(
        tr("Output Settings"), tr("Max. Output Entries: "),
        tr("Maximum number of output entries to keep.\nValue between 1 and 1'000'000."), 100000,
        m_pModel->maxEntries());
    if (QvoDialogs::exec(dialog) == QDialog::Accepted)
        m_pModel->setMaxEntries(dialog->maxEntries());
    delete dialog;
}

void QvoOutputWidget::sltOutputAutoScroll(bool bChecked)
{
    if (bChecked)
        connect(m_pModel, &QAbstractItemModel::rowsInserted, this, &QvoOutputWidget::sltRowsInserted,
                Qt::UniqueConnection);
    else
        disconnect(m_pModel, &QAbstractItemModel::rowsInserted, this, &QvoOutputWidget::sltRowsInserted);
}

void QvoOutputWidget::sltRowsInserted()
{
    // A script printing hands rows on with each long line: the view lays
    // its rows out and scrolls once for all those of an event loop's turn,
    // not once a line.
    onceFromEventLoop(this, m_bScrollPending, [this]() {
        if (m_pActAutoScroll->isChecked())
            m_pView->scrollToBottom();
    });
}

bool QvoOutputWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_pView)
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
        m_pActCopy->trigger();
        return true;
    }
    return false;
}

void QvoOutputWidget::sltShowContextMenu(const QPoint& pos)
{
    if (!m_pView->indexAt(pos).isValid())
        return;
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(m_pActCopy);
    menu->popup(m_pView->viewport()->mapToGlobal(pos));
}

void QvoOutputWidget::sltCopyTriggered()
{
    QString text;
    // In the order of selection, not of the rows.
    for (const QModelIndex& index : m_pView->selectionModel()->selectedRows(0)) {
        text += index.data(Qt::DisplayRole).toString();
        text += QLatin1Char('\n');
    }
    QApplication::clipboard()->setText(text);
}
