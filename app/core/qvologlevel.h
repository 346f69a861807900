#ifndef QVOLOGLEVEL_H
#define QVOLOGLEVEL_H

// Severity of a Trace log entry; entries below the Trace log's level are dropped.
enum QvoLogLevel
{
    All = 0,
    Paranoid = 1,
    Data = 10,
    Function = 20,
    Info = 30,
    Warning = 50,
    Error = 100
};

#endif // QVOLOGLEVEL_H
