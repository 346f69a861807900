#ifndef PROCESSARGUMENTS_H
#define PROCESSARGUMENTS_H

#include "applicationcfg.h"
#include "projectinfo.h"

#include <QStringList>

// Reads the application's command line into the two records; false for an
// invalid command line (unknown option, stray value, option without value).
bool processArguments(ApplicationCfg& cfg, ProjectInfo& info);

// The same over an explicit argument list whose first entry is the program.
bool processArguments(const QStringList& arguments, ApplicationCfg& cfg, ProjectInfo& info);

// The options the command line takes, a line each, for a user who gave a
// command line the program does not understand.
QString commandLineUsage();

#endif // PROCESSARGUMENTS_H
