// Test programs: the common headers and the test framework's.
#pragma once

#include "Common.h"

#include <gtest/gtest.h>
