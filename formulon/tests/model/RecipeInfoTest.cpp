#include "formulon/model/RecipeInfo.h"

#include <gtest/gtest.h>

TEST(RecipeInfo, PlaceholderBuilds) { SUCCEED(); }
