/*
 * Ties a row's lifetime to its call's record, whose last release deletes it.
 */
#include "qvoindexdata.h"

#include "qvoservicedata.h"

QvoIndexData::QvoIndexData(IndexType type, QvoServiceData* serviceData)
    : m_pServiceData(serviceData)
    , m_eType(type)
{
    m_pServiceData->addRef();
}

QvoIndexData::~QvoIndexData()
{
    m_pServiceData->release();
}
