// The settings script functions: they read and change the saved values of
// the open project's settings and write the settings file when asked.
#include "qvomainwindow.h"

#include "qvosettingsmodel.h"
#include "qvowexproject.h"
#include "uascriptregistry.h"

#include <QScriptContext>
#include <QScriptEngine>

// Script calls reach the settings model of the window's project through the functions here. The
// overloads taking a script context find their window through the called function, check the
// arguments and then use either the plain overloads or the model itself. Without a project,
// reading gives a null value and searching an empty list. Changes meant to last take two steps in
// a fixed order: the model's saveChanges(), then the project's saveSettingsToCurrentDir().
QVariant QvoMainWindow::readSetting(const QString& key)
{
    return m_pProject ? m_pProject->settingsModel()->readSetting(key, false) : QVariant();
}

QStringList QvoMainWindow::findSettings(const QVariant& value)
{
    return m_pProject ? m_pProject->settingsModel()->findSettings(value, false) : QStringList();
}

// Bad arguments give undefined without any report, while a null value is reported as an error;
// neither raises a script exception.
QScriptValue QvoMainWindow::readSetting(QScriptContext* context, QScriptEngine* engine)
{
    QvoMainWindow* window = fromFunction(context);
    if (!window || context->argumentCount() < 1 || !context->argument(0).isString())
        return engine->undefinedValue();
    const QString key = context->argument(0).toString();
    const QVariant value = window->readSetting(key);
    // A missing project ends up here too, since the plain overload then returns a null QVariant.
    if (value.isNull()) {
        window->errorReport(tr("Could not read setting \"%1\"").arg(key));
        return engine->undefinedValue();
    }
    return engine->newVariant(value);
}

QScriptValue QvoMainWindow::writeSetting(QScriptContext* context, QScriptEngine* engine)
{
    if (context->argumentCount() != 3)
        return context->throwError(QScriptContext::TypeError,
                                   QStringLiteral("writeSetting(): expects 3 arguments: key, value, persist flag."));
    // A wrong key type does not return at once, so the persist flag is still checked. For
    // writeSetting(5, 1, "x") both errors are raised and the script sees the later one, about the
    // flag.
    QScriptValue result = engine->undefinedValue();
    const bool keyIsString = context->argument(0).isString();
    if (!keyIsString)
        result = context->throwError(QScriptContext::TypeError,
                                     QStringLiteral("writeSetting(): argument 1 (key) has to be a string."));
    if (!context->argument(2).isBool())
        return context->throwError(QScriptContext::TypeError,
                                   QStringLiteral("writeSetting(): argument 2 (persistflag) has to be a bool."));
    QvoMainWindow* window = fromFunction(context);
    if (!keyIsString || !window)
        return result;

    // A script cannot make new keys.
    const QString key = context->argument(0).toString();
    QvoWexProject* project = window->project();
    QvoSettingsModel* settings = project ? project->settingsModel() : nullptr;
    // No open project is handled like an unknown key: the script gets an exception and the failure
    // is also recorded through errorReport().
    if (!settings || !settings->settingExists(key)) {
        result = context->throwError(QScriptContext::TypeError,
                                     QStringLiteral("writeSetting(): failed. Key does not exist: \"%1\".").arg(key));
        window->errorReport(tr("Could not write setting \"%1\"").arg(key));
        return result;
    }
    // Persisted, the value goes through the pending values into the saved
    // ones and the file; otherwise it replaces the saved value in memory.
    const bool persist = context->argument(2).toBool();
    settings->writeSetting(key, context->argument(1).toVariant(), persist);
    if (persist) {
        settings->saveChanges();
        project->saveSettingsToCurrentDir();
    }
    return result;
}

// Called without arguments it returns undefined, but without a project it returns an empty string
// list.
QScriptValue QvoMainWindow::findSettings(QScriptContext* context, QScriptEngine* engine)
{
    QvoMainWindow* window = fromFunction(context);
    if (!window || context->argumentCount() < 1)
        return engine->undefinedValue();
    return uaScriptNewStrings(engine, window->findSettings(context->argument(0).toVariant()));
}

// There is no persist flag here: with a project open, each valid call also saves the settings.
QScriptValue QvoMainWindow::setNamespaceArray(QScriptContext* context, QScriptEngine* engine)
{
    QStringList namespaces;
    if (context->argumentCount() != 1 || !uaScriptStrings(context->argument(0), &namespaces))
        return context->throwError(QScriptContext::TypeError,
                                   QStringLiteral("setNamespaceArray(): expects 1 argument of type UaStrings."));
    QvoMainWindow* window = fromFunction(context);
    QvoWexProject* project = window ? window->project() : nullptr;
    // Arguments were checked before this, so a wrong type raises an error even with no project; a
    // valid call then changes nothing and stays silent.
    if (project) {
        QvoSettingsModel* settings = project->settingsModel();
        settings->setNamespaceArray(namespaces);
        settings->saveChanges();
        project->saveSettingsToCurrentDir();
    }
    return engine->undefinedValue();
}
