/*
 * Builds an error record that keeps its own copy of the request.
 */
#include "devrun/collector/ErrorData.h"

CErrorData::CErrorData(int number, int size, const unsigned char* frame, int connection)
    : m_nErrorNumber(number), m_nCommID(connection)
{
    if (size > 0 && frame != nullptr)
        m_frame.assign(frame, frame + size);
}
