#pragma once

#include "platform/SingletonSlot.h"

namespace kernit {

// The singleton slot lives in platform so that libraries below kernit use the
// same one; kernit's code keeps its own name for it.
template <typename T>
using SingletonSlot = platform::SingletonSlot<T>;

}  // namespace kernit
