/*
 * Holds one entry of the results tree, with its children, and records script findings as child
 * entries below it. A finding passes through recordFinding, which builds the node, attaches it
 * through the model when there is one and only then gives it a result, so that the result can
 * climb the parent chain. Lower result values are worse, and an ancestor changes only when the new
 * value is lower than its own. With a model set, the calls that change a result first offer the
 * change to the model, which takes it over when the caller is on another thread. Warnings and
 * errors also receive their script call chain as child entries. A node owns its children and
 * deletes them with itself.
 */
#include "qvoresultnode.h"

#include "qvobacktraceresultnode.h"
#include "qvoglobals.h"
#include "qvolocalclock.h"
#include "qvoresultmodel.h"
#include "qvostatuscodetext.h"
#include "qvouncaughtexception.h"

#include <QColor>
#include <QDir>
#include <QScriptContext>
#include <QScriptContextInfo>
#include <QScriptEngine>
#include <QScriptValue>
#include <QStringList>

// The icons live in this static library; nothing else references their
// registration, so it is pulled in here.
static void initResultImages()
{
    // The static makes the registration run once, at the first icon request, even if two threads
    // arrive together. Q_INIT_RESOURCE must not be used inside a namespace, which is why this
    // function stands outside the unnamed one below.
    static const bool registered = [] {
        Q_INIT_RESOURCE(resultimages);
        return true;
    }();
    Q_UNUSED(registered);
}

namespace
{
const int WrapColumn = 120;

// Breaks a line after the first whitespace that stands at least WrapColumn
// characters after the start of the current segment; the whitespace ends the
// segment. One pass over the line, however long it is.
QString wrapLine(const QString& line)
{
    // Stays null until the first break is found, which is how the end of the function tells an
    // untouched line from a wrapped one. Example: 300 characters with whitespace at 125 and 250
    // give segments 0 to 125 and 126 to 250, then the rest from 251; the next search would start
    // at 371, past the end.
    QString wrapped;
    int start = 0;
    for (;;) {
        int end = -1;
        // A line of up to 120 characters never enters this loop. A long run without whitespace is
        // left whole, because words are not cut.
        for (int i = start + WrapColumn; i < line.size(); ++i) {
            if (line.at(i).isSpace()) {
                end = i;
                break;
            }
        }
        if (end < 0)
            break;
        // Each segment takes at least WrapColumn + 1 characters, so this reserves enough for every
        // added line break and the appends need no further allocation.
        if (wrapped.isNull())
            wrapped.reserve(line.size() + line.size() / WrapColumn + 1);
        wrapped += line.midRef(start, end - start + 1);
        wrapped += QLatin1Char('\n');
        start = end + 1;
    }
    // A line that needs no break is shared, not copied.
    if (wrapped.isNull())
        return line;
    wrapped += line.midRef(start);
    return wrapped;
}

// The local time of a UTC time as the results show and save it.
QString localTimeText(qint64 msecsSinceEpoch)
{
    return QvoLocalClock::at(msecsSinceEpoch).toString(g_strTimestampFormat);
}

// Blank lines and a final line break are dropped; every line is wrapped on its own.
QString wrapMessage(const QString& message)
{
    // "a\n\nb\n" becomes "a\nb", and an empty message gives no lines and so an empty text.
    QStringList lines = message.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (QString& line : lines)
        line = wrapLine(line);
    return lines.size() == 1 ? lines.first() : lines.join(QLatin1Char('\n'));
}
} // namespace

// The message is wrapped once, here; text stored later through setData is kept as given. The
// status code is likewise turned into text at once, and NoStatusCode leaves that text null.
QvoResultNode::QvoResultNode(const QString& name, const QString& message, bool suppressTimestamp,
                             unsigned int statusCode)
    : m_strName(name)
    , m_iTimestamp(suppressTimestamp ? NoTimestamp : QDateTime::currentMSecsSinceEpoch())
    , m_strMessage(wrapMessage(message))
    , m_strStatusText(statusCode == NoStatusCode ? QString() : statusCodeText(statusCode))
{
}

// Deletes the whole subtree but does not take this node out of its parent's list. A node that has
// a parent must therefore go through the parent's removeChild, or the list keeps a dangling
// pointer.
QvoResultNode::~QvoResultNode()
{
    qDeleteAll(m_lstChildren);
    m_lstChildren.clear();
}

int QvoResultNode::columnCount() const
{
    // Must agree with the columns that data and setData handle: name, time, message and status
    // text.
    return 4;
}

int QvoResultNode::childrenCount() const
{
    return m_lstChildren.size();
}

QvoResultNode* QvoResultNode::child(int index) const
{
    return index >= 0 && index < m_lstChildren.size() ? m_lstChildren.at(index) : nullptr;
}

bool QvoResultNode::hasChildren() const
{
    return !m_lstChildren.isEmpty();
}

// Searches the parent's list, so the cost grows with the number of siblings. A node without a
// parent reports 0.
int QvoResultNode::row() const
{
    return m_pParent ? m_pParent->m_lstChildren.indexOf(const_cast<QvoResultNode*>(this)) : 0;
}

QvoResultNode* QvoResultNode::parent() const
{
    return m_pParent;
}

// An index of -1 appends; 0 up to the number of children inserts before that position. On success
// this node owns the child; on false nothing has changed and the caller still owns it.
bool QvoResultNode::addChild(QvoResultNode* node, int index)
{
    if (!node || index < -1 || index > m_lstChildren.size())
        return false;
    if (index == -1)
        m_lstChildren.append(node);
    else
        m_lstChildren.insert(index, node);
    node->m_pParent = this;
    // A node queued from another thread already knows its model and may be
    // read there meanwhile: only a real change is written.
    if (node->m_pModel != m_pModel)
        node->m_pModel = m_pModel;
    return true;
}

bool QvoResultNode::removeChild(int index)
{
    if (index < 0 || index >= m_lstChildren.size())
        return false;
    // The child leaves the list before it is deleted, and its own subtree goes with it.
    delete m_lstChildren.takeAt(index);
    return true;
}

QVariant QvoResultNode::data(int column, int role) const
{
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        switch (column) {
        case 0:
            return m_strName;
        case 1:
            // Tests for null, not for empty: a time read from a file wins even when its text is
            // empty.
            if (!m_strTimestampText.isNull())
                return m_strTimestampText;
            return m_iTimestamp == NoTimestamp ? QString() : localTimeText(m_iTimestamp);
        case 2:
            return m_strMessage;
        case 3:
            return m_strStatusText;
        }
        break;
    case Qt::DecorationRole:
        if (column == 0)
            return icon();
        break;
    case Qt::ForegroundRole:
        if (column >= 0 && column < columnCount())
            return QColor(m_result == QvoTestResult::NotImplemented ? Qt::blue : Qt::black);
        break;
    case Qt::UserRole:
        if (column == 0)
            return m_result;
        break;
    }
    return QVariant();
}

// Returns false and leaves the node as it was when the role, column or type does not fit. Values
// are stored directly: a result set here neither reaches the ancestors nor tells the model, unlike
// setResult.
bool QvoResultNode::setData(int column, const QVariant& value, int role)
{
    if (role == Qt::UserRole && column == 0) {
        bool ok = false;
        const int result = value.toInt(&ok);
        if (ok)
            m_result = result;
        return ok;
    }
    if (role != Qt::DisplayRole)
        return false;

    // Converts a copy, so a failed conversion cannot damage a stored field.
    QVariant converted(value);
    if (column == 1) {
        if (!converted.convert(QMetaType::QDateTime))
            return false;
        setTimestamp(converted.toDateTime());
        return true;
    }
    QString* text = column == 0 ? &m_strName : column == 2 ? &m_strMessage : column == 3 ? &m_strStatusText : nullptr;
    if (!text || !converted.convert(QMetaType::QString))
        return false;
    *text = converted.toString();
    return true;
}

void QvoResultNode::setModel(QvoResultModel* model)
{
    m_pModel = model;
}

// Stores the result even when it is better than the old one, but ancestors only ever get worse
// through this path.
void QvoResultNode::setResult(TestResult result)
{
    // Must come first: once the change is queued, this thread must not touch m_result or the
    // parent, which belong to the model's thread.
    if (m_pModel && m_pModel->deferChange(QvoResultModel::SetResult, this, nullptr, result))
        return;
    m_result = result;
    if (m_pModel)
        m_pModel->itemChanged(this);
    // The parent repeats the same steps, so the climb ends at the first ancestor that is already
    // as bad. Example: a result of 1 changes a parent at 5 to 1, while a grandparent at 0 stays as
    // it is.
    if (m_pParent && result < m_pParent->m_result)
        m_pParent->setResult(result);
}

QvoResultNode::TestResult QvoResultNode::result() const
{
    return static_cast<TestResult>(m_result);
}

// Sets only the back pointer; addChild is what also enters the node in the parent's list.
void QvoResultNode::setParent(QvoResultNode* parent)
{
    m_pParent = parent;
}

void QvoResultNode::addLog(const QString& message, unsigned int statusCode, bool suppressTimestamp)
{
    recordFinding(QStringLiteral("Log"), QvoTestResult::Log, message, statusCode, suppressTimestamp);
}

void QvoResultNode::addWarning(const QString& message, QScriptContext* context, unsigned int statusCode,
                               bool suppressTimestamp)
{
    QvoResultNode* finding =
        recordFinding(QStringLiteral("Warning"), QvoTestResult::Warning, message, statusCode, suppressTimestamp);
    // With a null context the warning simply has no back trace below it.
    finding->addContextBackTrace(context, suppressTimestamp);
}

void QvoResultNode::addError(const QString& message, QScriptContext* context, unsigned int statusCode,
                             bool suppressTimestamp)
{
    QvoResultNode* finding =
        recordFinding(QStringLiteral("Error"), QvoTestResult::Error, message, statusCode, suppressTimestamp);
    finding->addContextBackTrace(context, suppressTimestamp);
}

void QvoResultNode::addError(const QScriptValue* exception, const QScriptEngine* engine, bool suppressTimestamp)
{
    // Without both the exception and its engine no back trace can be gathered, so only the text is
    // recorded, empty when there is no exception either.
    if (!exception || !engine) {
        recordFinding(QStringLiteral("Error"), QvoTestResult::Error, exception ? exception->toString() : QString(),
                      NoStatusCode, suppressTimestamp);
        return;
    }
    const QvoUncaughtException uncaught(*exception, *engine);
    QvoResultNode* finding =
        recordFinding(QStringLiteral("Error"), QvoTestResult::Error, uncaught.text, NoStatusCode, suppressTimestamp);
    // The lines become siblings below the finding, in the order of the back trace, not nested in
    // each other.
    for (const QString& line : uncaught.backtrace)
        finding->attachBackTrace(QvoBackTraceResultNode::fromExceptionLine(line, suppressTimestamp));
}

void QvoResultNode::addSkipped(const QString& message, unsigned int statusCode, bool suppressTimestamp)
{
    recordFinding(QStringLiteral("Skipped"), QvoTestResult::Skipped, message, statusCode, suppressTimestamp);
}

void QvoResultNode::addNotImplemented(const QString& message, unsigned int statusCode, bool suppressTimestamp)
{
    recordFinding(QStringLiteral("Not Implemented"), QvoTestResult::NotImplemented, message, statusCode,
                  suppressTimestamp);
}

void QvoResultNode::addNotSupported(const QString& message, unsigned int statusCode, bool suppressTimestamp)
{
    recordFinding(QStringLiteral("Not Supported"), QvoTestResult::NotSupported, message, statusCode,
                  suppressTimestamp);
}

QIcon QvoResultNode::icon() const
{
    return icon(m_result);
}

QIcon QvoResultNode::icon(int result)
{
    // Indexed by the result value, so the order must follow the values of TestResult: 0 gives
    // failed.png, 6 gives log.png, and a value outside the table gives an empty icon.
    static const char* const paths[] = {
        ":/images/failed.png",  ":/images/warning.png", ":/images/notimplemented.png", ":/images/skipped.png",
        ":/images/notsupported.png", ":/images/passed.png", ":/images/log.png",
    };
    if (result < 0 || result >= int(sizeof(paths) / sizeof(paths[0])))
        return QIcon();
    initResultImages();
    return QIcon(QLatin1String(paths[result]));
}

void QvoResultNode::propagateResult(TestResult result)
{
    if (m_pModel && m_pModel->deferChange(QvoResultModel::PropagateResult, this, nullptr, result))
        return;
    // An equal result is dropped too, so the model gets no needless change notice.
    if (result < m_result)
        setResult(result);
}

void QvoResultNode::setTimestamp(const QDateTime& timestamp)
{
    m_iTimestamp = timestamp.isValid() ? timestamp.toMSecsSinceEpoch() : NoTimestamp;
    m_strTimestampText.clear();
}

// Drops the clock time, so that only one of the two time fields is in use; setTimestamp does the
// reverse.
void QvoResultNode::setTimestampText(const QString& text)
{
    m_iTimestamp = NoTimestamp;
    // Null means "no time from a file", so a null text is stored as an empty one to keep that
    // distinction.
    m_strTimestampText = text.isNull() ? QStringLiteral("") : text;
}

void QvoResultNode::setStatusCode(const QString& text)
{
    m_strStatusText = text;
}

void QvoResultNode::setTestResult(TestResult result)
{
    m_result = result;
}

// Returns a copy of the list: later additions do not show in it, and the nodes still belong to
// this one.
QList<QvoResultNode*> QvoResultNode::lstChildren() const
{
    return m_lstChildren;
}

QvoResultModel* QvoResultNode::model() const
{
    return m_pModel;
}

// Returns the new node, which the tree already owns, so that callers can hang a back trace below
// it.
QvoResultNode* QvoResultNode::recordFinding(const QString& name, TestResult result, const QString& message,
                                            unsigned int statusCode, bool suppressTimestamp)
{
    QvoResultNode* finding = new QvoResultNode(name, message, suppressTimestamp, statusCode);
    // Attached while still Passed; the finding's own result then spreads
    // upwards and reaches the model's overall result on the way.
    attach(finding);
    finding->setResult(result);
    return finding;
}

void QvoResultNode::addContextBackTrace(QScriptContext* context, bool suppressTimestamp)
{
    if (!context)
        return;
    // The context is the global function's own; its callers are the script.
    for (QScriptContext* caller = context->parentContext(); caller; caller = caller->parentContext()) {
        const QScriptContextInfo info(caller);
        attachBackTrace(new QvoBackTraceResultNode(QvoBackTraceResultNode::nodeName(), info.functionName(),
                                                   QDir::cleanPath(info.fileName()), info.lineNumber(),
                                                   suppressTimestamp));
    }
}

void QvoResultNode::attachBackTrace(QvoResultNode* backTrace)
{
    // Log while still detached, so nothing spreads.
    backTrace->setResult(QvoTestResult::Log);
    attach(backTrace);
}

// Going through the model lets it queue the addition when the caller is on another thread; calling
// addChild directly there would change the tree under the views.
void QvoResultNode::attach(QvoResultNode* node)
{
    // A node outside any model still records its findings, unannounced.
    if (m_pModel)
        m_pModel->add(node, this);
    else
        addChild(node, -1);
}
