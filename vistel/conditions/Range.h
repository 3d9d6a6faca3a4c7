#pragma once

// Conditions live in kernit so that the engines below vistel share them.
#include "kernit/conditions/Range.h"
