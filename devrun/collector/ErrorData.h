#pragma once

#include <QString>

#include <cstdint>
#include <vector>

// One PLC error of a connection: the NAK code (-1 stands for a time-out), a
// copy of the request that drew it, the connection index (-1 when unset) and
// the error text. A plain value: copies carry their own frame.
class CErrorData {
public:
    CErrorData() = default;
    // Copies `size` bytes of frame when size is above 0 and frame is given.
    CErrorData(int number, int size, const unsigned char* frame, int connection);

    int GetErrorNumber() const { return m_nErrorNumber; }
    void SetErrorNumber(int number) { m_nErrorNumber = number; }
    const unsigned char* GetSendFrame() const { return m_frame.empty() ? nullptr : m_frame.data(); }
    int GetSendFrameSize() const { return static_cast<int>(m_frame.size()); }
    int GetCommID() const { return m_nCommID; }
    void SetCommID(int connection) { m_nCommID = connection; }
    QString GetErrorString() const { return m_strError; }
    void SetErrorString(const QString& text) { m_strError = text; }

private:
    int m_nErrorNumber = 0;
    std::vector<unsigned char> m_frame;
    int m_nCommID = -1;
    QString m_strError;
};
