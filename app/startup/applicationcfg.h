#ifndef APPLICATIONCFG_H
#define APPLICATIONCFG_H

#include <QString>

// The one application-wide option of the command line: Script Output is also
// written to a file.
struct ApplicationCfg
{
    bool scriptOutput = false;
    QString scriptOutputPath;
};

#endif // APPLICATIONCFG_H
