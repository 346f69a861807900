#ifndef QVOTESTRESULT_H
#define QVOTESTRESULT_H

// The result of a test case and of every finding it records. Lower is worse,
// and results are compared as plain integers: a node may hold any value read
// from a results file, so the enumeration has a fixed int underlying type.
// The test-case base class derives from this to carry TestResult as its own
// nested type (QvoAbstractTestCase::TestResult, QvoAbstractTestCase::Error).
class QvoTestResult
{
public:
    enum TestResult : int
    {
        Error = 0,
        Warning = 1,
        NotImplemented = 2,
        Skipped = 3,
        NotSupported = 4,
        Passed = 5,
        Log = 6
    };
};

#endif // QVOTESTRESULT_H
