#ifndef QVOMESSAGEDATA_H
#define QVOMESSAGEDATA_H

#include <QDateTime>

class QDataStream;
class QObject;
class QString;

// One recorded message of a client trace: when it was recorded and a deep
// copy of it as a script wrapper object, owned here. A record read from a
// trace file only makes objects of the classes its kind accepts, so a file
// cannot make the tool create anything else.
class QvoMessageData
{
public:
    virtual ~QvoMessageData();

    // Date-time, presence flag, class name and the object's own bytes; false
    // when the object cannot be saved.
    bool save(QDataStream& stream) const;
    // Reads what save wrote; false for an unknown or unaccepted class name,
    // an object that does not load or a stream that ends early. version goes
    // to the object's load.
    bool load(QDataStream& stream, int version);

    QDateTime m_dateTime;
    QObject* m_pObject = nullptr;

protected:
    QvoMessageData() = default;
    // The wrapper named className when this kind of record accepts it, else
    // null.
    virtual QObject* createObject(const QString& className) const = 0;

private:
    QvoMessageData(const QvoMessageData&) = delete;
    QvoMessageData& operator=(const QvoMessageData&) = delete;
};

// A recorded request: a request wrapper of one of the recorded services.
class QvoRequestData : public QvoMessageData
{
protected:
    QObject* createObject(const QString& className) const override;
};

// A recorded response: a response wrapper of one of the recorded services,
// or the response header of a ServiceFault.
class QvoResponseData : public QvoMessageData
{
protected:
    QObject* createObject(const QString& className) const override;
};

#endif // QVOMESSAGEDATA_H
