#ifndef QVOINDEXDATA_H
#define QVOINDEXDATA_H

class QvoServiceData;

// One row of the client trace: the request or the response of a recorded
// call. Holds one reference on the call's record for its whole life.
class QvoIndexData
{
public:
    enum IndexType
    {
        Request = 0,
        Response = 1
    };

    QvoIndexData(IndexType type, QvoServiceData* serviceData);
    ~QvoIndexData();

    QvoServiceData* m_pServiceData;
    IndexType m_eType;
    // Drawn highlighted: the selected row and its partner. Not saved.
    bool m_bHighlighted = false;

private:
    QvoIndexData(const QvoIndexData&) = delete;
    QvoIndexData& operator=(const QvoIndexData&) = delete;
};

#endif // QVOINDEXDATA_H
