#include "LinkTestSupport.h"

#include "meshwire/LinkConstants.h"

#include <QDir>
#include <QSaveFile>

#include <cstdlib>

namespace linktest {

PayloadPtr MakeRequest(const Node& src, const Node& dst, uint16_t methodId, uint16_t subId,
                       const std::vector<ParamSpec>& params)
{
    CNimLPayloadFactory f;
    PayloadPtr p(f.CreatePayload(LINK_TYPE_UDP, src.address, src.port, src.cCode, src.classId, src.objectId,
                                 src.instanceId, LINK_TYPE_UDP, dst.address, dst.port, dst.cCode, dst.classId,
                                 dst.objectId, dst.instanceId));
    CNimLMethod* m = f.CreateMethod(methodId, subId);
    if (!params.empty())
        m->SetParameterCount(static_cast<int>(params.size()));
    for (size_t k = 0; k < params.size(); ++k) {
        const ParamSpec& s = params[k];
        Bytes data(static_cast<size_t>(s.unitSize) * s.count);
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = Pattern(k, i);
        m->InsertParameter(static_cast<int>(k), f.CreateParameter(s.dCode, s.typeId, s.unitSize, s.count, data.data()));
    }
    p->GetCIDInfo()->AddMethod(m);
    return p;
}

PayloadPtr MakeSizedRequest(const Node& src, const Node& dst, uint32_t dataSize)
{
    return MakeRequest(src, dst, 7, 1, {{LINK_DCODE_BASIC, LINK_TYPE_BYTE, dataSize, 1}});
}

Bytes BlockOf(const CNimLPayloadInfo& payload)
{
    const uint8_t* b = payload.GetBlock();
    return b ? Bytes(b, b + payload.GetBlockSize()) : Bytes();
}

PayloadPtr Parse(const Bytes& datagram, uint32_t senderAddr, uint16_t senderPort)
{
    CNimLPayloadFactory f;
    CNimLPayloadInfo* p = nullptr;
    // An exact-size heap copy, so that any read past the end trips the sanitizer.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[datagram.size() ? datagram.size() : 1]);
    std::copy(datagram.begin(), datagram.end(), copy.get());
    if (!f.CreateReceivePayloadInfomation(p, copy.get(), static_cast<uint32_t>(datagram.size()), senderAddr,
                                          senderPort))
        return nullptr;
    p->ReadPayload();
    return PayloadPtr(p);
}

void DumpSeed(const std::string& corpus, const Bytes& bytes)
{
    const char* dir = std::getenv("MESHWIRE_SEED_DIR");
    if (!dir || !*dir)
        return;
    uint64_t hash = 1469598103934665603ull;
    for (uint8_t b : bytes)
        hash = (hash ^ b) * 1099511628211ull;
    const QString folder = QString::fromLocal8Bit(dir) + QLatin1Char('/') + QString::fromStdString(corpus);
    QDir().mkpath(folder);
    QSaveFile file(folder + QStringLiteral("/seed-%1").arg(hash, 16, 16, QLatin1Char('0')));
    if (file.open(QIODevice::WriteOnly)) {
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
        file.commit();
    }
}

Bytes FrameForReassembly(const std::vector<Bytes>& datagrams, const std::vector<uint8_t>& senders)
{
    Bytes out;
    for (size_t i = 0; i < datagrams.size(); ++i) {
        const Bytes& d = datagrams[i];
        out.push_back(i < senders.size() ? senders[i] : 0);
        out.push_back(static_cast<uint8_t>(d.size()));
        out.push_back(static_cast<uint8_t>(d.size() >> 8));
        out.insert(out.end(), d.begin(), d.end());
    }
    return out;
}

}  // namespace linktest
