#pragma once
// A freshly initialised database in a private working directory, for data-access tests.
#include "db/seed_db_fixture.h"

namespace kelvarin::testing {
using FreshDbTest = SeedDbTest;
}  // namespace kelvarin::testing
