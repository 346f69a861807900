/*
 * Turns the command line into the records that describe a run. processArguments() looks up each
 * argument in s_options, passes flags to applyFlag() and values to applyValue(), and derives the
 * remaining fields once all are read. The usage text comes from the same table, so a new option
 * needs an enumerator, a table row and a case in the matching apply function.
 */
#include "processarguments.h"

#include <QCoreApplication>
#include <QDir>

namespace
{
enum class Option
{
    Close,
    Hidden,
    KeepClientTrace,
    Selection,
    Result,
    Settings,
    File,
    ScriptOutput
};

struct OptionSpec
{
    const char* shortName;
    const char* longName;
    Option option;
    const char* valueName; // null: a flag
    const char* description;
};

const OptionSpec s_options[] = {
    {"-s", "--settings", Option::Settings, "FILE", "opens the project (its .zel.xml settings file) and runs it"},
    {"-l", "--selection", Option::Selection, "FILE", "runs this selection instead of the project's own"},
    {"-r", "--result", Option::Result, "FILE", "saves the results there instead of beside the project"},
    {"-f", "--file", Option::File, "SCRIPT", "runs this script instead of the selection (repeatable)"},
    {"-o", "--scriptoutput", Option::ScriptOutput, "FILE", "writes Script Output to this file as well"},
    {"-c", "--close", Option::Close, nullptr, "saves and closes the program when the run has ended"},
    {"-h", "--hidden", Option::Hidden, nullptr, "runs without showing the window"},
    {"-k", "--keepclienttrace", Option::KeepClientTrace, nullptr, "keeps the client trace of a client project"},
};

// Matches whole names, case included, so "--result=x" or a combined "-ch" is unknown. The result
// points into the static table and stays valid while an option waits for its value.
const OptionSpec* findOption(const QString& argument)
{
    for (const OptionSpec& spec : s_options) {
        if (argument == QLatin1String(spec.shortName) || argument == QLatin1String(spec.longName))
            return &spec;
    }
    return nullptr;
}

// Relative to the working directory; not cleaned, not checked.
QString absolute(const QString& path)
{
    // In /w, "a/../b.xml" becomes "/w/a/../b.xml"; an absolute path stays as it is.
    return QDir::current().absoluteFilePath(path);
}

void applyFlag(Option option, ProjectInfo& info)
{
    switch (option) {
    case Option::Close: info.close = true; break;
    case Option::Hidden: info.hidden = true; break;
    case Option::KeepClientTrace: info.keepClientTrace = true; break;
    default: break;
    }
}

// A repeated option overwrites its earlier value, except scripts, which add up in the order given.
void applyValue(Option option, const QString& value, ApplicationCfg& cfg, ProjectInfo& info)
{
    switch (option) {
    case Option::Selection:
        info.selectionFile = absolute(value);
        info.selectionIsInput = true;
        break;
    case Option::Result: info.resultFile = absolute(value); break;
    case Option::Settings: info.projectFile = absolute(value); break;
    // Resolved against the project directory when the run starts.
    case Option::File: info.scriptFiles.append(value); break;
    case Option::ScriptOutput:
        cfg.scriptOutput = true;
        cfg.scriptOutputPath = absolute(value);
        break;
    default: break;
    }
}
} // namespace

QString commandLineUsage()
{
    QString usage = QStringLiteral("Usage: kelvo [options]\n");
    for (const OptionSpec& spec : s_options) {
        QString names = QStringLiteral("%1, %2").arg(QLatin1String(spec.shortName), QLatin1String(spec.longName));
        if (spec.valueName)
            names += QLatin1Char(' ') + QLatin1String(spec.valueName);
        // The negative width pads on the right, so the descriptions line up: "-c, --close" has 11
        // characters and gets 17 spaces.
        usage += QStringLiteral("  %1  %2\n").arg(names, -28).arg(QLatin1String(spec.description));
    }
    return usage;
}

bool processArguments(ApplicationCfg& cfg, ProjectInfo& info)
{
    // Needs the application object to exist, as Qt takes the arguments from it.
    return processArguments(QCoreApplication::arguments(), cfg, info);
}

bool processArguments(const QStringList& arguments, ApplicationCfg& cfg, ProjectInfo& info)
{
    // Flags start afresh, but paths already in the record stay and count below as if given.
    info.close = false;
    info.autorun = false;
    info.hidden = false;
    info.selectionIsInput = false;
    // Without options the trace setting keeps its earlier value; with one or more, only -k turns
    // it on.
    if (arguments.size() > 1)
        info.keepClientTrace = false;

    const OptionSpec* pending = nullptr;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (pending) {
            // Whatever follows a value option is its value, also "-c".
            applyValue(pending->option, argument, cfg, info);
            pending = nullptr;
            continue;
        }
        const OptionSpec* spec = findOption(argument);
        // The records may be partly filled by now, so callers use them only after true.
        if (!spec)
            return false;
        if (spec->valueName)
            pending = spec;
        else
            applyFlag(spec->option, info);
    }
    if (pending)
        return false;

    // Done after the loop so that the order of options does not matter. For "/p/a.zel.xml" the
    // default results file is "/p/a.results.xml".
    info.autorun = !info.projectFile.isEmpty();
    if (info.resultFile.isEmpty())
        info.buildResultFilePath();
    if (info.selectionFile.isEmpty())
        info.buildSelectionFilePath();
    return true;
}
