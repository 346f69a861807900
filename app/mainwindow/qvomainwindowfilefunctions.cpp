// The file script functions and include. Names are taken relative to the
// project directory (absolute names as they are) and cleaned.
#include "qvomainwindow.h"

#include "qvoinputfile.h"
#include "qvosavefile.h"
#include "qvoscriptsource.h"
#include "qvowexproject.h"

#include <QDir>
#include <QScriptContext>
#include <QScriptEngine>
#include <QTextCodec>

namespace
{
QvoWexProject* openProject()
{
    return QvoMainWindow::m_pMainWindow ? QvoMainWindow::m_pMainWindow->project() : nullptr;
}

QString resolvedPath(const QvoWexProject& project, const QString& fileName)
{
    return QDir::cleanPath(project.projectDirectory().absoluteFilePath(fileName));
}
} // namespace

bool QvoMainWindow::readFile(const QString& fileName, QString& content)
{
    QvoWexProject* project = openProject();
    if (!project)
        return false;
    return qvoReadInputText(resolvedPath(*project, fileName), &content);
}

bool QvoMainWindow::writeFile(const QString& fileName, const QString& content, QString* reason)
{
    QvoWexProject* project = openProject();
    if (!project)
        return false;
    // Stop, or a close, ends a wait for the program reading a pipe: the
    // script ends at once, and what is left is not written.
    std::atomic<bool> giveUp{false};
    QvoMainWindow* window = m_pMainWindow;
    window->m_scriptWriteGiveUps.append(&giveUp);
    // In the locale's encoding, as a text stream writes it; through a
    // temporary file, so a write that fails halfway (a full disk) reports
    // failure and leaves the old file as it was.
    const bool written = qvoSaveFileContents(resolvedPath(*project, fileName),
                                             QTextCodec::codecForLocale()->fromUnicode(content), reason, &giveUp);
    window->m_scriptWriteGiveUps.removeOne(&giveUp);
    return written;
}

QScriptValue QvoMainWindow::readFile(QScriptContext* context, QScriptEngine* engine)
{
    if (context->argumentCount() < 1 || !context->argument(0).isString())
        return engine->undefinedValue();
    const QString fileName = context->argument(0).toString();
    QString content;
    if (readFile(fileName, content))
        return engine->newVariant(content);
    if (QvoMainWindow* window = fromFunction(context))
        window->errorReport(tr("Could not read file \"%1\"").arg(fileName));
    return engine->undefinedValue();
}

QScriptValue QvoMainWindow::writeFile(QScriptContext* context, QScriptEngine* engine)
{
    const QScriptValue failed = engine->newVariant(false);
    QvoMainWindow* window = fromFunction(context);
    if (!window)
        return failed;
    if (context->argumentCount() != 2) {
        window->errorReport(tr("Could not write file. Wrong number of arguments. Signature is writeFile(string "
                               "fileName, string fileContent)."));
        return failed;
    }
    if (!context->argument(0).isString()) {
        window->errorReport(tr("Could not write file. First argument is no string"));
        return failed;
    }
    if (!context->argument(1).isString()) {
        window->errorReport(tr("Could not write file. Second argument is no string"));
        return failed;
    }
    const QString fileName = context->argument(0).toString();
    QString reason;
    if (writeFile(fileName, context->argument(1).toString(), &reason))
        return engine->newVariant(true);
    // Where the run is read, a window's Script Output or its results, and
    // not only on a terminal nobody may be looking at.
    const QString failure = tr("Could not write file \"%1\"").arg(fileName);
    window->errorReport(reason.isEmpty() ? failure : tr("%1: %2").arg(failure, reason));
    return failed;
}

QScriptValue QvoMainWindow::myIncludeFunction(QScriptContext* context, QScriptEngine* engine)
{
    if (context->argumentCount() != 1)
        return context->throwError(QScriptContext::TypeError,
                                   QStringLiteral("include(): takes exactly 1 parameter. Got %1 instead.")
                                       .arg(context->argumentCount()));
    if (!context->argument(0).isString())
        return context->throwError(QScriptContext::TypeError,
                                   QStringLiteral("include(): takes a string parameter only."));
    const QString fileName = context->argument(0).toString();
    QvoWexProject* project = openProject();
    // Scripts run only with an open project; without one nothing is found.
    const QString path = project ? resolvedPath(*project, fileName) : fileName;

    // In server-test state each file is included once per engine; the path
    // counts as included before it is opened.
    QvoMainWindow* window = m_pMainWindow;
    if (window && window->m_guiState == GuiServerTest) {
        if (window->m_setIncludedFiles.contains(path))
            return engine->undefinedValue();
        window->m_setIncludedFiles.insert(path);
    }
    QByteArray bytes;
    QString reason;
    if (!project || !qvoReadInputFile(path, &bytes, &reason))
        return context->throwError(
            QStringLiteral("include(): can't open file for reading: %1%2.")
                .arg(path, reason.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(reason)));

    // The included code's declarations land in the caller's scope.
    QScriptContext* caller = context->parentContext();
    context->setActivationObject(caller->activationObject());
    context->setThisObject(caller->thisObject());
    // Latin-1, byte for byte, up to the first zero byte.
    return qvoEvaluateScript(engine, QString::fromLatin1(bytes.constData()), path);
}
