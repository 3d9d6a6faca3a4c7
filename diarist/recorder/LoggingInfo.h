#pragma once

#include "platform/SingletonSlot.h"

#include <cstdint>
#include <map>
#include <mutex>

class CLoggingRecorder;
class CLoggingFilter;

// The registry through which viewers, trends and the host find the recorder
// and the filter of a logging id. It owns neither: a job owns its recorder,
// the host its filters. The first registration of an id stays.
class CLoggingInfo {
public:
    static CLoggingInfo* Instance();
    static CLoggingInfo* GetInstance() { return t_pLoggingInfo.GetInstance(); }
    static void ResetForTesting() { t_pLoggingInfo.ResetForTesting(); }
    ~CLoggingInfo();

    // Forgets every registration.
    void Init();
    void AddLoggingRecorderObj(uint8_t id, CLoggingRecorder* recorder);
    void AddLoggingFilter(uint8_t id, CLoggingFilter* filter);
    // Null for id 0 or an id nobody registered.
    CLoggingRecorder* GetLoggingRecorderObj(uint8_t id);
    CLoggingFilter* GetLoggingFilter(uint8_t id);
    // A recorder or filter about to be deleted leaves the registry, so no
    // reader is handed a deleted object.
    void RemoveLoggingRecorderObj(const CLoggingRecorder* recorder);
    void RemoveLoggingFilter(const CLoggingFilter* filter);

private:
    CLoggingInfo() = default;

    static platform::SingletonSlot<CLoggingInfo> t_pLoggingInfo;

    std::mutex m_lock;
    std::map<uint8_t, CLoggingRecorder*> m_recorders;
    std::map<uint8_t, CLoggingFilter*> m_filters;
};
