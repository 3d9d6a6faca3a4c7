#pragma once

#include <QByteArray>

#include <cstdint>
#include <vector>

namespace panelsim {

// One parameter of an answer, and the answer to one method: what a test may
// change (through the reply hook) to play a panel that answers wrongly.
struct ReplyParam {
    uint8_t typeId = 0;
    uint32_t unitSize = 0;
    uint16_t count = 0;
    QByteArray data;
};
struct Reply {
    bool send = true;       // false: the panel stays silent
    bool hasReturn = true;  // false: the method goes back without return parameter
    uint32_t result = 0;
    std::vector<ReplyParam> params;
};

}  // namespace panelsim
