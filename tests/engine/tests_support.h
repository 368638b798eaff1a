#pragma once
// Includes shared by the engine tests.
#include "support/json.h"
#include "support/text.h"
